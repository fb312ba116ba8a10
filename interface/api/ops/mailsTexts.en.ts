// English texts of the mail operations: answers, change labels and parameters.
import type { MessageTable } from '../../messages/types';

export const mailsEn: MessageTable = {
  'api.projectsHaveNoArchive': 'Zivevuve have no archive',
  'common.emailAssigned': 'Email assigned',
  'api.assignmentRemoved': 'Assignment removed',
  'api.assignToProject': 'Assign “{subject}” to {project}',
  'api.removeAssignmentOf': 'Remove the assignment of “{subject}”',
  'api.emailDone': 'Email done',
  'api.emailOpen': 'Email open',
  'mail.categoryChanged': 'Category changed',
  'ops.p.mailbox': 'Mailbox: personal (mine) or company (the shared one)',
  'ops.p.folder': 'Folder: inbox, all, sent, drafts or archive',
  'ops.p.unreadOnly': 'Only conversations with unread emails',
  'ops.p.openOnly': 'Only conversations with open emails',
  'ops.p.limit': 'At most this many entries',
  'ops.p.read': 'true: read, false: unread',
  'ops.p.flagged': 'false removes the flag',
  'ops.p.due': 'Due day of the flag (YYYY-MM-DD)',
  'ops.p.archived': 'false brings the conversation back out of the archive',
  'ops.p.category': 'Name of the category',
  'ops.p.mailIds': 'IDs of emails',
};
