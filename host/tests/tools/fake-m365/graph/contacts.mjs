// Outlook contacts of every user: the contacts of the main folder, contact folders with their
// child folders at any depth, and the program's extended properties on $expand. Contacts enter
// through {addContact: {user, folder: "A/B" (made when missing, empty for the main folder),
// displayName, email, props}}. A page holds at most 1000 contacts ($top), 10 without $top.
// Contacts of the main folder are also made (POST), changed (PATCH) and deleted, and found by
// the program's extended property ($filter).
import { answer, graphError } from '../http.mjs';
import { expandedOf, expandedProperties, hasProperty, newChangeKey, newId, pageOf, propertyFilter, selected } from './odata.mjs';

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
      ...(c.fields ?? {}),
    };
    if (c.fields?.emailAddresses) r.emailAddresses = c.fields.emailAddresses;
    const ids = expandedProperties(req.query.get('$expand'));
    if (ids) r.singleValueExtendedProperties = expandedOf(c.props, ids);
    return selected(req, r);
  }

  const listOf = (req, list) => {
    if (Number(req.query.get('$top')) > 1000) return graphError(400, 'ErrorInvalidParameter', '$top may be at most 1000.');
    return answer(200, pageOf(req, list, { defaultSize: 10 }));
  };
  // Everything a POST or PATCH sends is kept and shown as sent.
  const KEPT = ['givenName', 'surname', 'companyName', 'jobTitle', 'emailAddresses', 'businessPhones', 'mobilePhone', 'homePhones', 'businessAddress', 'personalNotes'];
  function write(c, b) {
    if (typeof b.displayName === 'string') c.displayName = b.displayName;
    c.fields = { ...(c.fields ?? {}) };
    for (const k of KEPT) if (b[k] !== undefined) c.fields[k] = b[k];
    c.email = c.fields.emailAddresses?.[0]?.address ?? c.email ?? '';
    for (const p of b.singleValueExtendedProperties ?? []) c.props = [...c.props.filter((x) => x.id.toLowerCase() !== p.id.toLowerCase()), p];
    c.changeKey = newChangeKey();
  }
  const withContact = (fn) => (req, m) => {
    const book = bookOf(req.owner);
    const c = book?.contacts.find((x) => x.id === m[1]);
    return c ? fn(req, book, c) : missing();
  };

  const folderView = (f) => ({ id: f.id, displayName: f.name, parentFolderId: f.parentId ?? 'root' });

  const routes = [
    {
      method: 'GET', owner: true, pattern: /^\/contacts$/,
      handle: (req) => {
        const want = propertyFilter(req.query.get('$filter'));
        const list = want ? bookOf(req.owner).contacts.filter((c) => hasProperty(c.props, want)) : bookOf(req.owner).contacts.filter((c) => !c.folderId);
        return listOf(req, list.map((c) => view(req, c)));
      },
    },
    {
      method: 'POST', owner: true, pattern: /^\/contacts$/,
      handle: (req) => {
        const c = { id: newId('CO'), folderId: null, displayName: '', email: '', props: [] };
        write(c, req.json ?? {});
        bookOf(req.owner).contacts.push(c);
        return answer(201, view(req, c));
      },
    },
    { method: 'GET', owner: true, pattern: /^\/contacts\/([^/]+)$/, handle: withContact((req, book, c) => answer(200, view(req, c))) },
    { method: 'PATCH', owner: true, pattern: /^\/contacts\/([^/]+)$/, handle: withContact((req, book, c) => (write(c, req.json ?? {}), answer(200, view(req, c)))) },
    {
      method: 'DELETE', owner: true, pattern: /^\/contacts\/([^/]+)$/,
      handle: withContact((req, book, c) => {
        book.contacts = book.contacts.filter((x) => x !== c);
        return answer(204);
      }),
    },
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
    book.contacts.push({ id: newId('CO'), folderId: parentId, displayName: add.displayName ?? '', email: add.email ?? '', props: add.props ?? [], changeKey: newChangeKey() });
  }

  return { load, routes, control };
}
