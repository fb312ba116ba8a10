#!/usr/bin/env node
// Checks the setup's German and English message tables against the list of keys they must hold:
// the same keys in both, no key missing, none extra, and per group the agreed number.
// Usage: node scripts/check-setup-keys.mjs   (exit code 1 on any difference)
import { pathToFileURL } from 'node:url';
import { dirname, join } from 'node:path';

const GROUPS = {
  'einr.pick.': 'title lead list listHint explorer explorerHint link linkHint linkPlaceholder linkOpen busy team synced ownOneDrive noLists noListsDemo offline ambiguous setupUnreadable failed current change',
  'einr.invite.': 'copy copied text',
  'einr.ident.': 'title by byMe byUnknown where steward joined staffTeam staffOwn staffMail none',
  'einr.joined.': 'remember',
  'einr.people.': 'notJoined notJoinedTip',
  'einr.confirm.': 'title up folders deeper use back sharedBy network saved more',
  'einr.depth.': 'title here deeper suggested counts preview',
  'einr.found.': 'title by byUnknown join joinHint other joined none elsewhereTitle elsewhereHint',
  'einr.role.': 'joinTitle joinBy existsTitle existsLead joinLead notFoundTitle notFoundLead setUp setUpHint pick pickHint wait waitHint takeoverTitle takeoverLead takeover takenOver confirmTitle confirmBody detectedOwner detectedOwnerAblage detectedAdmin',
  'einr.banner.': 'join joinUnknown joinAction takeover later waiting waitingPick takeoverLostRole',
  'einr.guest.': 'title lead hint',
  'einr.import.': 'title lead count asleep asleepTip none noneOffline never again ignored take done already all label tplDetected numbers numbersHint',
  'einr.mailbox.': 'title lead address check checking suggestKnown suggestMails ok forbidden notFound error kindTitle kindMailbox kindMailboxHint kindList kindListHint kindNone kindNoneHint kindGroup kindGroupHint later recognized yourAddress saved savedList savedNone invalid itTitle itCopy itCopied itMail itSubject itBody current currentList currentNone',
  'einr.team.': 'title lead fromStorage chosen noTeam noTeamHint notDerived change channels channelsHint owner whoManages stewardSetup stewardTakeover stewardNone stewardNoneTip stewardHandover lostRole coStewards coStewardsHint coStewardsNone coAdded coRemoved handover handoverHint handoverStart handoverTitle handoverBody handoverConfirm handedOver',
  'einr.consent.': 'handover coAdded coRemoved title full fullHint waiting waitingHint open recheck local history created takeover takeoverFrom',
  'einr.': 'locked lockedRole lockedAsk lockedCo lockedAskSubject readmeName readme',
  'einr.personal.': 'title lead mail ownMailbox companyMailbox companyNone companyList recheck calendars ownCalendar calShared calNotShared calUnknown calAsk calAskSubject calAskBody calNoPeople notify more oneDrive ownMailboxTip',
  'einr.folders.': 'title company onlyMe sharedWith linkAnyone linkOrg name add up upTip remove removeTitle removeBody',
  'einr.device.': 'title lead here show missing missingHint openSharePoint sync recheck network web noStorage',
  'einr.follow.': 'title lead leadTip localOnly lang theme views viewsHint tabs chat chatHint chatTip mailImages mailImagesHint',
  'einr.sum.': 'storage mailbox team device joined waiting',
  'einr.step.': 'import mailbox device',
  'einr.switch.': 'title lead pending adminHint stay switch switchHint stayed',
  'einr.sync.': 'foreignSetup notSteward takenOver noWrite clash foreignSign',
  'einr.notice.': 'show hide copy copied someSettings takeover setupGone setupGoneAction',
  'einr.key.': 'numberScheme projectDepth projectsStorage folders behavior createProjects editTemplates attachmentRule links billing insights workflow modules contactSuggestions region absenceCategories shareProjectMails unassignedTasksFor intakeFolders mailboxAccess approval docTemplates team companyMailbox automations automation template steward coStewards company removed other',
  'android.': 'notifyEvents notifyDue eventTitle eventAllDay dueTitle denied',
  'stand.': 'newer newerUnknown update rival rivalUnknown proposal',
  'stand.file.': 'project setup personal time links sign views other',
  'stand.join.': 'title setting mine company useCompany useMine suggest suggestTip action backupTip done failed notJoined notJoinedNone backupFailed restore restored template automation present missing changed',
  'stand.backups.': 'title item',
  'stand.rival.': 'compare keep',
  'stand.proposal.': 'apply reject applied sent',
};

export const EXPECTED = Object.entries(GROUPS).flatMap(([prefix, names]) => names.split(' ').map((n) => prefix + n));
export const TOTALS = { 'einr.': 327, 'stand.': 44, 'android.': 6 };

/** The differences between the expected list and a table's keys, as lines of text. */
export function compare(label, keys) {
  const want = new Set(EXPECTED);
  const have = new Set(keys);
  const out = [];
  for (const k of want) if (!have.has(k)) out.push(`${label}: missing ${k}`);
  for (const k of have) if (!want.has(k)) out.push(`${label}: not in the list ${k}`);
  return out;
}

async function main() {
  const here = dirname(new URL(import.meta.url).pathname);
  const load = async (lang) => {
    const mod = await import(pathToFileURL(join(here, '..', 'interface', 'setup', `messages.${lang}.ts`)).href);
    return Object.keys(lang === 'de' ? mod.einrichtungDe : mod.einrichtungEn);
  };
  const problems = [];
  for (const [prefix, total] of Object.entries(TOTALS)) {
    const n = EXPECTED.filter((k) => k.startsWith(prefix)).length;
    if (n !== total) problems.push(`list: ${prefix} has ${n} keys, not ${total}`);
  }
  const de = await load('de');
  const en = await load('en');
  problems.push(...compare('de', de), ...compare('en', en));
  if (problems.length) {
    console.error(problems.join('\n'));
    process.exit(1);
  }
  console.log(`setup keys: ${de.length} German, ${en.length} English, both as listed`);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) await main();
