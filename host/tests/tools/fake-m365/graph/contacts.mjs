// Outlook contacts of every user: the contacts of the main folder, contact folders with their
// child folders at any depth, and the program's extended properties on $expand. Contacts enter
// through {addContact: {user, folder: "A/B" (made when missing, empty for the main folder),
// displayName, email, props}}. A page holds at most 1000 contacts ($top), 10 without $top.
import { answer, graphError } from '../http.mjs';
import { expandedOf, expandedProperties, newId, pageOf, selected } from './odata.mjs';

export function createContacts(tenant) {
  let books = new Map(); // email -> {folders: [{id, name, parentId}], contacts: [{id, folderId, ...}]}

  function load(seed) {
    books = new Map(Object.keys(seed.users).map((email) => [email, { folders: [], contacts: [] }]));
    // Seed users[].contacts: [{displayName, email, folder}].
    for (const [email, u] of Object.entries(seed.users)) for (const c of u.contacts ?? []) control({ addContact: { ...c, user: email } });
  }

  const bookOf = (email) => books.get(email);
  const missing = () => graphError(404, 'ErrorItemNotFound', 'The specified object was not found in the store.');

  function view(req, c) {
    const r = {
      id: c.id,
      displayName: c.displayName,
      emailAddresses: c.email ? [{ name: c.displayName, address: c.email }] : [],
      parentFolderId: c.folderId ?? 'root',
      changeKey: c.changeKey,
    };
    const ids = expandedProperties(req.query.get('$expand'));
    if (ids) r.singleValueExtendedProperties = expandedOf(c.props, ids);
    return selected(req, r);
  }

  const listOf = (req, list) => {
    if (Number(req.query.get('$top')) > 1000) return graphError(400, 'ErrorInvalidParameter', '$top may be at most 1000.');
    return answer(200, pageOf(req, list, { defaultSize: 10 }));
  };
  const folderView = (f) => ({ id: f.id, displayName: f.name, parentFolderId: f.parentId ?? 'root' });

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/contacts$/, handle: (req) => listOf(req, bookOf(req.owner).contacts.filter((c) => !c.folderId).map((c) => view(req, c))) },
    { method: 'GET', owner: true, pattern: /^\/contactFolders$/, handle: (req) => listOf(req, bookOf(req.owner).folders.filter((f) => !f.parentId).map(folderView)) },
    {
      method: 'GET', owner: true, pattern: /^\/contactFolders\/([^/]+)\/(contacts|childFolders)$/,
      handle: (req, m) => {
        const book = bookOf(req.owner);
        if (!book.folders.some((f) => f.id === m[1])) return missing();
        return listOf(req, m[2] === 'contacts'
          ? book.contacts.filter((c) => c.folderId === m[1]).map((c) => view(req, c))
          : book.folders.filter((f) => f.parentId === m[1]).map(folderView));
      },
    },
  ];

  function control(change) {
    const add = change.addContact;
    if (!add) return;
    const book = bookOf(add.user ?? tenant.defaultUser);
    let parentId = null;
    for (const name of String(add.folder ?? '').split('/').filter(Boolean)) {
      let f = book.folders.find((x) => x.parentId === parentId && x.name === name);
      if (!f) book.folders.push((f = { id: newId('CF'), name, parentId }));
      parentId = f.id;
    }
    book.contacts.push({ id: newId('CO'), folderId: parentId, displayName: add.displayName ?? '', email: add.email ?? '', props: add.props ?? [], changeKey: newId('C').slice(-12) });
  }

  return { load, routes, control };
}
