// Teams of the seed with their channels (a "General" primary channel each, plus seed
// teams[].channels [{displayName, membershipType, messages: n}]) and channel messages; chats of
// the users with members, messages and pinned messages, added through {addChats: {members:
// [email], count, topic, chatType, messages, pinned, read: {email: time}}}. A chat answers the
// asking user's read mark as its viewpoint, moved by markChatReadForUser (to now) and
// markChatUnreadForUser (to the time given). Message lists answer at most 50 a page, chat lists at
// most 50, as Graph does.
import { answer, graphError } from '../http.mjs';
import { newId, pageOf } from './odata.mjs';

export function createTeams(tenant) {
  let teams = new Map(); // id -> {channels: [{id, displayName, membershipType, primary, messages}]}
  let chats = []; // {id, topic, chatType, members, messages, pinned, lastUpdated, read: {email: time}}
  let reads = []; // the read marks that were set, for the tests
  let dropAttachments = false;

  /**
   * A posted message as Teams keeps it: hosted contents get their address in the HTML, reference
   * attachments stay (unless {teamsDropAttachments: true} makes Teams drop them, as it does now and then).
   */
  function post(req, place) {
    const at = new Date().toISOString();
    const b = req.json ?? {};
    const msg = { ...message('', req.user, at), body: b.body ?? { contentType: 'text', content: '' }, attachments: [], hostedContents: [] };
    let html = String(msg.body.content ?? '');
    for (const h of b.hostedContents ?? []) {
      const id = newId('C');
      const path = `${place}/messages/${msg.id}/hostedContents/${id}/$value`;
      html = html.replaceAll(`../hostedContents/${h['@microsoft.graph.temporaryId']}/$value`, `${req.base}${path}`);
      msg.hostedContents.push({ id, contentType: h.contentType });
    }
    msg.body = { ...msg.body, content: html };
    if (!dropAttachments) msg.attachments = (b.attachments ?? []).map((a) => ({ id: a.id, contentType: a.contentType, contentUrl: a.contentUrl, name: a.name }));
    return msg;
  }

  const message = (text, from, at) => ({ id: newId('M'), createdDateTime: at, lastModifiedDateTime: at, body: { contentType: 'text', content: text },
    from: { user: { id: tenant.users[from]?.oid, displayName: tenant.users[from]?.name ?? from } }, replies: [] });

  function load(seed) {
    teams = new Map();
    for (const t of seed.teams ?? []) {
      const general = { id: `19:${newId('G')}@thread.tacv2`, displayName: 'General', membershipType: 'standard', primary: true, messages: [] };
      const more = (t.channels ?? []).map((c) => ({ id: `19:${newId('H')}@thread.tacv2`, displayName: c.displayName, membershipType: c.membershipType ?? 'standard',
        messages: Array.from({ length: c.messages ?? 0 }, (_, i) => message(`Nachricht ${i + 1}`, t.members?.[0], new Date(Date.UTC(2025, 0, 1, 0, i)).toISOString())) }));
      teams.set(t.id, { members: t.members ?? [], channels: [general, ...more] });
    }
    chats = [];
    reads = [];
    dropAttachments = false;
    // Seed chats: the same records as {addChats}.
    for (const c of seed.chats ?? []) control({ addChats: c });
  }

  const limit = (req, max) => (Number(req.query.get('$top')) > max ? graphError(400, 'BadRequest', `$top may be at most ${max}.`) : null);
  const channelView = (c) => ({ id: c.id, displayName: c.displayName, description: null, membershipType: c.membershipType, webUrl: `https://teams.example/l/channel/${encodeURIComponent(c.id)}` });
  const chatOf = (req, id) => chats.find((c) => c.id === id && c.members.includes(req.user));
  const noTeam = () => graphError(404, 'NotFound', 'No team found with Group Id');

  const routes = [
    {
      method: 'GET', pattern: /^\/teams\/([^/]+)\/channels$/,
      handle: (req, m) => {
        if (!teams.has(m[1])) return noTeam();
        const named = /^displayName eq '((?:[^']|'')*)'$/.exec(String(req.query.get('$filter') ?? ''));
        const list = teams.get(m[1]).channels.filter((c) => !named || c.displayName === named[1].replaceAll("''", "'"));
        return answer(200, { value: list.map(channelView) });
      },
    },
    { method: 'GET', pattern: /^\/teams\/([^/]+)\/primaryChannel$/, handle: (req, m) => (teams.has(m[1]) ? answer(200, channelView(teams.get(m[1]).channels[0])) : noTeam()) },
    {
      method: 'GET', pattern: /^\/teams\/([^/]+)\/channels\/([^/]+)\/messages$/,
      handle: (req, m) => {
        const c = teams.get(m[1])?.channels.find((x) => x.id === m[2]);
        return limit(req, 50) ?? (c ? answer(200, pageOf(req, c.messages, { defaultSize: 20 })) : graphError(404, 'NotFound', 'Channel not found.'));
      },
    },
    {
      method: 'GET', owner: true, pattern: /^\/chats$/,
      handle: (req) => limit(req, 50) ?? answer(200, pageOf(req, chats.filter((c) => c.members.includes(req.owner)).map((c) => ({
        id: c.id, topic: c.topic, chatType: c.chatType, createdDateTime: c.createdDateTime ?? c.lastUpdated, lastUpdatedDateTime: c.lastUpdated,
        viewpoint: { isHidden: false, lastMessageReadDateTime: c.read?.[req.owner] ?? null },
        ...(/members/.test(req.query.get('$expand') ?? '') ? { members: c.members.map((e) => ({ userId: tenant.users[e]?.oid, displayName: tenant.users[e]?.name ?? e, email: e })) } : {}),
      })), { defaultSize: 20 })),
    },
    {
      method: 'GET', pattern: /^\/chats\/([^/]+)\/(messages|pinnedMessages)$/,
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        if (!c) return graphError(404, 'NotFound', 'Chat not found.');
        return limit(req, 50) ?? answer(200, pageOf(req, m[2] === 'messages' ? c.messages : c.pinned.map((x) => ({ id: `pin-${x.id}`, message: x })), { defaultSize: 20 }));
      },
    },
    {
      // A chat: every member named through "user@odata.bind" (a placeholder key answers 400); the same
      // pair of a one-to-one chat answers its existing chat.
      method: 'POST', pattern: /^\/chats$/,
      handle: (req) => {
        const b = req.json ?? {};
        const members = (b.members ?? []).map((x) => {
          const m = /\/users\('([^']+)'\)$/.exec(String(x?.['user@odata.bind'] ?? ''));
          return m ? Object.keys(tenant.users).find((e) => tenant.users[e].oid === m[1]) : undefined;
        });
        const kind = b.chatType;
        if (!['oneOnOne', 'group'].includes(kind) || members.length < 2 || (kind === 'oneOnOne' && members.length !== 2) || members.some((x) => !x))
          return graphError(400, 'BadRequest', 'A chat needs its members bound by user@odata.bind.');
        const existing = kind === 'oneOnOne' && chats.find((c) => c.chatType === 'oneOnOne' && c.members.length === 2 && members.every((e) => c.members.includes(e)));
        if (existing) return answer(201, { id: existing.id, chatType: 'oneOnOne' });
        const at = new Date().toISOString();
        const chat = { id: `19:${newId('Q')}@${kind === 'group' ? 'thread.v2' : 'unq.gbl.spaces'}`, topic: b.topic ?? null, chatType: kind, members, messages: [], pinned: [], lastUpdated: at, createdDateTime: at };
        chats.push(chat);
        return answer(201, { id: chat.id, chatType: kind, topic: chat.topic, createdDateTime: at, webUrl: `https://teams.example/l/chat/${encodeURIComponent(chat.id)}` });
      },
    },
    {
      method: 'PATCH', pattern: /^\/chats\/([^/]+)$/,
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        if (!c) return graphError(404, 'NotFound', 'Chat not found.');
        if (req.json?.topic !== undefined) c.topic = req.json.topic;
        return answer(204);
      },
    },
    ...['markChatReadForUser', 'markChatUnreadForUser'].map((action) => ({
      method: 'POST', pattern: new RegExp(`^/chats/([^/]+)/${action}$`),
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        if (!c) return graphError(404, 'NotFound', 'Chat not found.');
        if (!req.json?.user?.id) return graphError(400, 'BadRequest', 'A user is required.');
        reads.push({ chat: c.id, action, body: req.json });
        c.read = { ...c.read, [req.user]: action === 'markChatReadForUser' ? new Date().toISOString() : String(req.json.lastMessageReadDateTime ?? '') };
        return answer(204);
      },
    })),
    {
      method: 'POST', pattern: /^\/chats\/([^/]+)\/pinnedMessages$/,
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        if (!c) return graphError(404, 'NotFound', 'Chat not found.');
        const bind = /\/chats\/([^/]+)\/messages\/([^/]+)$/.exec(String(req.json?.['message@odata.bind'] ?? ''));
        const msg = bind && bind[1] === c.id ? c.messages.find((x) => x.id === bind[2]) : null;
        if (!msg) return graphError(400, 'BadRequest', 'The message must be bound by message@odata.bind.');
        if (c.pinned.includes(msg)) return graphError(409, 'Conflict', 'The message is pinned already.');
        c.pinned.push(msg);
        return answer(201, { id: `pin-${msg.id}` });
      },
    },
    {
      method: 'DELETE', pattern: /^\/chats\/([^/]+)\/pinnedMessages\/([^/]+)$/,
      handle: (req, m) => {
        const c = chatOf(req, m[1]);
        const at = c ? c.pinned.findIndex((x) => `pin-${x.id}` === m[2]) : -1;
        if (at < 0) return graphError(404, 'NotFound', 'Pinned message not found.');
        c.pinned.splice(at, 1);
        return answer(204);
      },
    },
    {
      method: 'POST', pattern: /^\/teams\/([^/]+)\/channels$/,
      handle: (req, m) => {
        const t = teams.get(m[1]);
        if (!t) return noTeam();
        const b = req.json ?? {};
        if (!b.displayName || /[~#%&*{}+/\\:<>?|'"]/.test(b.displayName) || b.displayName.length > 50) return graphError(400, 'BadRequest', 'Invalid channel name.');
        if (t.channels.some((c) => c.displayName.toLowerCase() === b.displayName.toLowerCase())) return graphError(409, 'NameAlreadyExists', 'Channel name already existed.');
        const channel = { id: `19:${newId('H')}@thread.tacv2`, displayName: b.displayName, description: b.description ?? '', membershipType: b.membershipType ?? 'standard', messages: [] };
        t.channels.push(channel);
        return answer(201, channelView(channel));
      },
    },
    ...['chats', 'channels'].flatMap((where) => {
      const base = where === 'chats' ? '/chats/([^/]+)' : '/teams/([^/]+)/channels/([^/]+)';
      const place = (req, m) => (where === 'chats' ? chatOf(req, m[1]) : teams.get(m[1])?.channels.find((x) => x.id === m[2]));
      const at = where === 'chats' ? 2 : 3;
      const find = (c, m) => c?.messages.find((x) => x.id === m[at]) ?? c?.messages.flatMap((x) => x.replies).find((x) => x.id === m[at]);
      return [
        {
          method: 'POST', pattern: new RegExp(`^${base}/messages(?:/([^/]+)/replies)?$`),
          handle: (req, m) => {
            const c = place(req, m);
            if (!c) return graphError(404, 'NotFound', 'Chat or channel not found.');
            const parent = m[at] ? c.messages.find((x) => x.id === m[at]) : null;
            if (m[at] && !parent) return graphError(404, 'NotFound', 'Message not found.');
            const msg = post(req, `${req.path.replace(/\/replies$|\/messages$/, '')}`);
            (parent ? parent.replies : c.messages).push(msg);
            if (where === 'chats') c.lastUpdated = msg.createdDateTime;
            return answer(201, msg);
          },
        },
        {
          method: 'PATCH', pattern: new RegExp(`^${base}/messages/([^/]+)$`),
          handle: (req, m) => {
            const msg = find(place(req, m), m);
            if (!msg) return graphError(404, 'NotFound', 'Message not found.');
            if (req.json?.body) msg.body = req.json.body;
            if (req.json?.attachments) msg.attachments = req.json.attachments;
            msg.lastEditedDateTime = new Date().toISOString();
            return answer(204);
          },
        },
        {
          method: 'POST', pattern: new RegExp(`^${base}/messages/([^/]+)/(softDelete|setReaction|unsetReaction)$`),
          handle: (req, m) => {
            const msg = find(place(req, m), m);
            if (!msg) return graphError(404, 'NotFound', 'Message not found.');
            const action = m[at + 1];
            if (action === 'softDelete') msg.deletedDateTime = new Date().toISOString();
            else {
              const type = req.json?.reactionType;
              if (!type) return graphError(400, 'BadRequest', 'A reactionType is required.');
              msg.reactions = (msg.reactions ?? []).filter((r) => !(r.reactionType === type && r.user.user.id === tenant.users[req.user]?.oid));
              if (action === 'setReaction') msg.reactions.push({ reactionType: type, createdDateTime: new Date().toISOString(), user: { user: { id: tenant.users[req.user]?.oid } } });
            }
            return answer(204);
          },
        },
      ];
    }),
    {
      // A chat message deleted by its author: /users/{id}/chats/{chat}/messages/{id}/softDelete.
      method: 'POST', owner: true, pattern: /^\/chats\/([^/]+)\/messages\/([^/]+)\/softDelete$/,
      handle: (req, m) => {
        const c = chats.find((x) => x.id === m[1] && x.members.includes(req.owner));
        const msg = c?.messages.find((x) => x.id === m[2]);
        if (!msg) return graphError(404, 'NotFound', 'Message not found.');
        msg.deletedDateTime = new Date().toISOString();
        return answer(204);
      },
    },
  ];

  function control(change) {
    if (change.teamsDropAttachments !== undefined) dropAttachments = !!change.teamsDropAttachments;
    const add = change.addChats;
    if (!add) return;
    for (let i = 0; i < (add.count ?? 1); i++) {
      const at = new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString();
      const messages = Array.from({ length: add.messages ?? 0 }, (_, k) => message(`Chat ${i + 1}.${k + 1}`, add.members[0], at));
      chats.push({ id: `19:${newId('Q')}@unq.gbl.spaces`, topic: add.topic ? `${add.topic} ${i + 1}` : null, chatType: add.chatType ?? 'group', members: add.members, messages,
        pinned: messages.slice(0, add.pinned ?? 0), lastUpdated: at, read: { ...(add.read ?? {}) } });
    }
  }

  return { load, routes, control };
}
