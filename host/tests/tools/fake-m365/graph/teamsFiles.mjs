// Sharing of drive items with chat members: POST /drives/{drive}/items/{item}/invite answers the
// granted permissions; {inviteStatus: 400 | 403 | 404} makes every invite answer that status
// until it is set to null. It stands before the drive area, whose item routes would take the
// address otherwise. A channel's files folder (GET /teams/{team}/channels/{channel}/filesFolder)
// is the folder {channelFilesFolder: {driveId, id}} names (404 until then).
import { answer, graphError } from '../http.mjs';

export function createTeamsFiles() {
  let refuse = null;
  let channelFolder = null;
  const invites = [];

  const routes = [
    {
      method: 'GET', pattern: /^\/teams\/([^/]+)\/channels\/([^/]+)\/filesFolder$/,
      handle: () => (channelFolder ? answer(200, { id: channelFolder.id, name: 'General', folder: {}, parentReference: { driveId: channelFolder.driveId } }) : graphError(404, 'NotFound', 'The files folder is not provisioned yet.')),
    },
    {
      method: 'POST', pattern: /^\/drives\/([^/]+)\/items\/([^/:]+)\/invite$/,
      handle: (req, m) => {
        if (refuse) return graphError(refuse, refuse === 404 ? 'itemNotFound' : refuse === 403 ? 'accessDenied' : 'invalidRequest', 'The invite was refused.');
        const b = req.json ?? {};
        if (!Array.isArray(b.recipients) || !b.recipients.length || !Array.isArray(b.roles)) return graphError(400, 'invalidRequest', 'Recipients and roles are required.');
        invites.push({ drive: m[1], item: m[2], ...b });
        return answer(200, { value: b.recipients.map((r, i) => ({ id: `perm-${invites.length}-${i}`, roles: b.roles, grantedTo: { user: { email: r.email, id: r.objectId } } })) });
      },
    },
  ];

  function load() {
    refuse = null;
    channelFolder = null;
    invites.length = 0;
  }

  function control(change) {
    if (change.inviteStatus !== undefined) refuse = change.inviteStatus;
    if (change.channelFilesFolder !== undefined) channelFolder = change.channelFilesFolder;
  }

  return { load, routes, control };
}
