// The pull's Teams readers: the channels of my first 20 teams with their primary channel and
// messages, and my chats, the 50 most recently updated with their messages and pins. Per-record
// reads go through batches; a missing permission for channel messages is named once in `limited`.
import type { GraphHttp } from './http';
import { appLog, t } from './outside';
import { registerPullReader, type Capabilities, type JoinedTeam, type PullContext, type Snapshot } from './pull';
import { graphBatch, graphGet, graphGetAll, GraphError } from './util';

const TEAMS_READ = 20;
const CHATS_LISTED = 300;
const CHATS_WITH_MESSAGES = 50;
const MESSAGES = '?$top=50&$expand=replies';

const log = (level: 'info' | 'warn', message: string) => appLog(level, 'abgleich', message);

export interface ChannelRead {
  id: string;
  displayName?: string;
  description?: string;
  membershipType?: string;
  webUrl?: string;
  teamId: string;
  primary: boolean;
  messages?: unknown[];
}

/** The channels of the first 20 teams and their messages. */
export async function readChannels(http: GraphHttp, teams: readonly JoinedTeam[], caps: Capabilities, limited: string[]): Promise<{ channels: ChannelRead[]; channelTeams: string[] }> {
  const first = teams.slice(0, TEAMS_READ);
  const answers = await graphBatch<{ value?: ChannelRead[]; id?: string }>(http, first.flatMap((x) => [`/teams/${x.id}/channels`, `/teams/${x.id}/primaryChannel?$select=id`]));
  const channels: ChannelRead[] = [];
  const channelTeams: string[] = [];
  first.forEach((team, i) => {
    const list = answers[2 * i]?.value;
    if (!list) return;
    channelTeams.push(team.id);
    const primary = answers[2 * i + 1]?.id;
    for (const c of list) {
      channels.push({ id: c.id, displayName: c.displayName, description: c.description ?? undefined, membershipType: c.membershipType, webUrl: c.webUrl, teamId: team.id, primary: c.id === primary });
    }
  });
  log('info', `Teams: ${teams.length} des Kontos, ${channelTeams.length} gelesen, ${channels.length} Kanäle`);
  if (!caps.channelMessages) {
    limited.push('channelMessages');
    return { channels, channelTeams };
  }
  if (!channels.length) return { channels, channelTeams };
  const path = (c: ChannelRead) => `/teams/${c.teamId}/channels/${encodeURIComponent(c.id)}/messages${MESSAGES}`;
  try {
    channels[0].messages = (await graphGet<{ value?: unknown[] }>(http, path(channels[0]))).value ?? [];
  } catch (e) {
    const status = e instanceof GraphError ? e.status : undefined;
    if (status === 401 || status === 403) {
      limited.push('channelMessages');
      log('warn', `Kanalnachrichten: HTTP ${status} – Freigabe ChannelMessage.Read.All fehlt?`);
      return { channels, channelTeams };
    }
    limited.push(t('sync.channelmessagesTemporary', { id: channels[0].id }));
  }
  const rest = channels.slice(1);
  const failures: { index: number; status: number }[] = [];
  const pages = await graphBatch<{ value?: unknown[] }>(http, rest.map(path), undefined, failures);
  pages.forEach((page, i) => {
    if (page) rest[i].messages = page.value ?? [];
  });
  for (const f of failures) limited.push(t('sync.channelmessagesTemporary', { id: rest[f.index].id }));
  return { channels, channelTeams };
}

export interface ChatRead {
  id: string;
  lastUpdatedDateTime?: string;
  messages?: unknown[];
  pinned?: unknown[];
  [field: string]: unknown;
}

/** My chats (at most 300), the 50 most recently updated with their messages and pins. */
export async function readChats(http: GraphHttp): Promise<ChatRead[]> {
  const chats = (await graphGetAll<ChatRead>(http, '/me/chats?$expand=members&$top=50', undefined, CHATS_LISTED)).slice(0, CHATS_LISTED);
  const recent = [...chats].sort((a, b) => String(b.lastUpdatedDateTime ?? '').localeCompare(String(a.lastUpdatedDateTime ?? ''))).slice(0, CHATS_WITH_MESSAGES);
  const messages = await graphBatch<{ value?: unknown[] }>(http, recent.map((c) => `/chats/${encodeURIComponent(c.id)}/messages?$top=50`));
  const pins = await graphBatch<{ value?: unknown[] }>(http, recent.map((c) => `/chats/${encodeURIComponent(c.id)}/pinnedMessages?$expand=message`));
  recent.forEach((c, i) => {
    if (messages[i]) c.messages = messages[i]!.value ?? [];
    if (pins[i]) c.pinned = pins[i]!.value ?? [];
  });
  return chats;
}

async function channelsStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<ChannelRead[]> {
  const read = await readChannels(http, snapshot.joinedTeams ?? [], context.caps, snapshot.limited);
  snapshot.channels = read.channels;
  snapshot.channelTeams = read.channelTeams;
  return read.channels;
}

async function chatsStep(http: GraphHttp, _context: PullContext, snapshot: Snapshot): Promise<ChatRead[]> {
  const chats = await readChats(http);
  snapshot.chats = chats;
  return chats;
}

/** Step "teamMembers": the members of the picked team with their roles. */
async function membersStep(http: GraphHttp, _context: PullContext, snapshot: Snapshot): Promise<unknown[] | undefined> {
  if (!snapshot.team) return undefined;
  const members = await graphGetAll(http, `/teams/${snapshot.team.id}/members`);
  snapshot.members = members;
  return members;
}

/** Installs the Teams readers into the pull; answers a disposer. */
export function registerTeamReaders(): () => void {
  const off = [registerPullReader('channels', channelsStep), registerPullReader('chats', chatsStep), registerPullReader('teamMembers', membersStep)];
  return () => off.forEach((f) => f());
}
