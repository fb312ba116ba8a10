// The sync engine's English side table; every key also stands in messages.de.ts.
import type { MessageTable } from '../messages/types';

export const syncEn: MessageTable = {
  // the Graph client and the sign-in adapters
  'sync.foreignAddress': 'Foreign address: {path}',
  'sync.pathMustStartWith': 'Path must start with /: {path}',
  'sync.mockSignin': 'Mock sign-in: {status}',
  'sync.noDesktop': 'The desktop runtime is missing',
  'sync.onlyMainWindow': 'Only in the main window',
  // the outbound queue
  'sync.notSynced': 'Not synced: {reason}',
  'sync.conflict': 'Conflict: {text}',
  'anm.queue.stillTrying': 'Not transferred yet – drov:anta keeps trying ({error})',
  'team.sync.waitMember': 'Waiting to be added to the company team',
  'vor.sync.waitTeam': 'Waiting for a company team',
  'hw.save.queue': 'Changes for Microsoft 365 not saved on this device',
  // the push runtime
  'sync.mailboxUnknown': 'Mailbox {mailboxId} unknown',
  'sync.folderNoLongerExists': 'Folder {folderId} no longer exists',
  'sync.folderIsStillBeingCreated': 'Folder {name} is still being created',
  'sync.noPermission': 'No permission ({text})',
  'sync.fileLocked': 'File is open right now, trying again in a minute',
  'sync.kindNotReady': 'Waiting for this version to send “{kind}”',
  'sync.kindUnknown': 'Unknown change “{kind}”',
  // the time calendar
  'sync.drovantaTime': 'drov:anta Time',
  'sync.drovantaTime2': 'Drovanta time',
  'common.unassigned': 'Unassigned',
  'sync.project2': 'Project: {value}',
  'sync.unassigned': 'unassigned',
  'dnd.task2': 'Task: {title}',
  'sync.service': 'Service: {name}',
  'sync.calendarWasDeletedInOutlook': 'Calendar “{name}” was deleted in Outlook – sync turned off',
  'sync.movedInOutlook': '“{defaultSubject}” moved in Outlook: {toLowerCase}',
  'sync.wasOutsideTheWorkingTime': '“{defaultSubject}” was outside the working time changed in Outlook',
  'sync.takenFromOutlook': 'Taken from Outlook: {value}',
  'sync.deletedInOutlook': 'Deleted in Outlook: {segmentSubject}',
  'sync.deletedInOutlookWorkingTime': 'Deleted in Outlook: working time',
  // the pull
  'sync.temporary': '{name} (temporary)',
  'stand.file.setup': 'Company settings',
  'stand.file.personal': 'My settings',
  'stand.file.time': 'Times',
  'sync.channelmessagesTemporary': 'channelMessages:{id} (temporary)',
  'sync.libraryNotFound': 'Library not found: {url}',
  // the mapper
  'teams.image': 'Image',
  'teams.callStarted': 'Meeting started',
  'teams.callEnded': 'Meeting ended',
  'people.colleagueFromPlanner': 'Colleague from Planner',
  'stand.file.project': 'Project {name}',
  'stand.file.links': 'Assignments in project {name}',
  'projects.leadOverwritten': '{project}: project lead {name} ({by}) was changed to {now} by an older app version',
  // areas of the account's access
  'anm.area.mail': 'Mail',
  'anm.area.sharedMailbox': 'Company mailbox',
  'anm.area.calendar': 'Calendar',
  'anm.area.contacts': 'Contacts',
  'anm.area.tasks': 'Tasks',
  'anm.area.notes': 'OneNote',
  'anm.area.files': 'Files',
  'anm.area.teams': 'Teams',
  'anm.area.other': 'Other',
};

/** The task attachment notices' own table. */
export const taskAttEn: MessageTable = {
  'taskAtt.wait.task': 'Task is still being created',
  'taskAtt.wait.upload': 'not in OneDrive/SharePoint yet, will retry',
  'taskAtt.err.fileGone': 'File no longer in storage',
  'taskAtt.err.notInCloud': 'not in OneDrive/SharePoint, put it in the project storage first',
  'taskAtt.err.plannerMax': 'Planner takes at most {max} attachments per task, remove another one',
  'taskAtt.err.share': 'sharing with the project members was refused, share it yourself on the web',
  'taskAtt.err.failed': 'Didn’t reach {where}: {reason}',
  'taskAtt.hw.was': '“{name}” not attached in {where}',
  'taskAtt.hw.wait': '“{name}” waiting for {where}',
  'taskAtt.hw.share': '“{name}” not shared with colleagues',
  'taskAtt.remove': 'Remove attachment',
  'taskAtt.retrying': 'Sending attachment again',
  'taskAtt.log.planner': 'Attachments in Planner: {title}',
  'taskAtt.log.todo': 'Attachments in To Do: {title}',
  'taskAtt.log.failed': 'Attachments not sent: {title}',
};
