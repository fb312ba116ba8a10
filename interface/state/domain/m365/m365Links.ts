// Web and app links into Microsoft 365: Outlook, Teams, Planner and To Do,
// OneNote, OneDrive and SharePoint, Office documents and the admin centres.
//
// A record mirrored in Microsoft 365 opens its own `webUrl` whenever it has
// one; the paths below only stand in for records that were never mirrored or
// arrived without an address.

import type { AppState, CalendarEvent, Channel, ChatMessage, Contact, FileNode, FileRoot, Mail, Notebook, Page, Project, Section, Task } from "../../core/records";
import { msg, domainLocale } from "../shared/domainMessages";
import { tenantWord } from "../files/storage";
import { storageUrl } from "../files/storagePlaces";
import { projectTitle } from "../naming/naming";

export const APP_NAMES = {
  outlook: "Outlook",
  teams: "Teams",
  planner: "Planner",
  onenote: "OneNote",
  onedrive: "OneDrive",
  sharepoint: "SharePoint",
  word: "Word",
  excel: "Excel",
  powerpoint: "PowerPoint",
} as const;

export type AppName = keyof typeof APP_NAMES;

/** Microsoft's web app addresses. */
export const M365_HOSTS = {
  outlook: "https://outlook.office.com",
  teams: "https://teams.microsoft.com",
  planner: "https://planner.cloud.microsoft",
  todo: "https://to-do.office.com",
  onenote: "https://www.onenote.com",
  entra: "https://entra.microsoft.com",
  admin: "https://admin.microsoft.com",
  teamsAdmin: "https://admin.teams.microsoft.com",
  exchangeAdmin: "https://admin.exchange.microsoft.com",
  myAccount: "https://myaccount.microsoft.com",
} as const;

export function sharePointHost(state: AppState): string {
  return `https://${tenantWord(state)}.sharepoint.com`;
}

export function oneDriveHost(state: AppState): string {
  return `https://${tenantWord(state)}-my.sharepoint.com`;
}

const enc = encodeURIComponent;

// ------------------------------------------------------------ Outlook

const OUTLOOK_SETTINGS = {
  signatures: "mail/options/accounts-category/signatures-subcategory",
  automaticReplies: "mail/options/accounts-category/automaticReplies-subcategory",
  rules: "mail/options/mail/rules",
  categories: "mail/options/general/categories",
  junk: "mail/options/mail/junkEmail",
  layout: "mail/options/mail/layout",
  calendar: "calendar/options/calendar/view",
  people: "people/options/general",
} as const;

export type OutlookSetting = keyof typeof OUTLOOK_SETTINGS;

const outlook = (path: string) => `${M365_HOSTS.outlook}/${path}`;

export function outlookSettingsUrl(key: OutlookSetting): string {
  return outlook(OUTLOOK_SETTINGS[key]);
}

export function mailWebLink(mail: Pick<Mail, "id" | "graph">): string {
  return mail.graph?.webUrl || outlook(`mail/deeplink/read/${enc(mail.graph?.id || mail.id)}`);
}

export function composeLink(): string {
  return outlook("mail/deeplink/compose");
}

export function eventWebLink(event: Pick<CalendarEvent, "id" | "graph">): string {
  return event.graph?.webUrl || outlook(`calendar/item/${enc(event.graph?.id || event.id)}`);
}

export function calendarWeekLink(): string {
  return outlook("calendar/view/week");
}

export function contactLink(contact: Pick<Contact, "id" | "graph">): string {
  return outlook(`people/contact/${enc(contact.graph?.id || contact.id)}`);
}

export function peopleLink(): string {
  return outlook("people/");
}

// ------------------------------------------------------------ Teams

export function threadId(channel: Pick<Channel, "id" | "kind">): string {
  return `19:${channel.id}@thread.${channel.kind === "chat" ? "v2" : "tacv2"}`;
}

/** A channel or chat in Teams. */
export function teamsLink(state: AppState, channel: Channel): string {
  if (channel.graph) return channel.graph.webUrl || M365_HOSTS.teams;
  const thread = enc(threadId(channel));
  if (channel.kind === "chat") return `${M365_HOSTS.teams}/l/chat/${thread}/conversations`;
  const tenant = enc(tenantWord(state));
  return `${M365_HOSTS.teams}/l/channel/${thread}/${enc(channel.name)}?groupId=${tenant}-team&tenantId=${tenant}`;
}

export function channelSettingsLink(state: AppState, channel: Channel): string {
  const link = teamsLink(state, channel);
  if (channel.graph) return link;
  return `${link}${channel.kind === "chat" ? "?" : "&"}view=settings`;
}

export function messageLink(state: AppState, channel: Channel, message: Pick<ChatMessage, "id">): string {
  if (channel.graph) return teamsLink(state, channel);
  return `${M365_HOSTS.teams}/l/message/${threadId(channel)}/${message.id}?tenantId=${tenantWord(state)}`;
}

export function meetingJoinLink(meetingId: string): string {
  return `${M365_HOSTS.teams}/l/meetup-join/${enc(`19:meeting_${meetingId}@thread.v2`)}/0`;
}

export function newMeetingLink(state: AppState, project: Project): string {
  const addresses = project.memberIds
    .map((id) => state.people.find((p) => p.id === id)?.email)
    .filter((e): e is string => !!e);
  return `${M365_HOSTS.teams}/l/meeting/new?subject=${enc(projectTitle(project))}&attendees=${addresses.join(",")}`;
}

export function callLink(addresses: readonly string[], video = false): string {
  return `${M365_HOSTS.teams}/l/call/0/0?users=${addresses.join(",")}${video ? "&withVideo=true" : ""}`;
}

export function chatWithLink(addresses: readonly string[]): string {
  return `${M365_HOSTS.teams}/l/chat/0/0?users=${addresses.join(",")}`;
}

// ------------------------------------------------------------ Planner and To Do

function extra(record: { graph?: { extra?: Record<string, unknown> } }): Record<string, unknown> {
  return record.graph?.extra ?? {};
}

export function plannerHome(state: AppState): string {
  const domain = (state.company?.domain ?? "").trim() || tenantWord(state);
  return `${M365_HOSTS.planner}/${domain}/${domainLocale()}/Home`;
}

export function taskLink(state: AppState, task: Task): string {
  const x = extra(task);
  if (task.graph?.id && typeof x.todoListId === "string") return `${M365_HOSTS.todo}/tasks/id/${enc(task.graph.id)}/details`;
  if (task.graph?.id) return `${plannerHome(state)}/Task/${enc(task.graph.id)}`;
  return `${M365_HOSTS.planner}/${tenantWord(state)}/${domainLocale()}/Home/Task/${task.id}`;
}

export function planLink(state: AppState, project: Project): string {
  const x = extra(project);
  if (typeof x.planId === "string" && x.planId) return `${plannerHome(state)}/PlanViews/${x.planId}`;
  if (typeof x.todoListId === "string" && x.todoListId) return `${M365_HOSTS.todo}/tasks/${x.todoListId}`;
  if (project.graph) return M365_HOSTS.planner;
  return `${M365_HOSTS.planner}/${tenantWord(state)}/${domainLocale()}/Home/PlanViews/${project.id}`;
}

// ------------------------------------------------------------ OneNote

function oneDriveOf(state: AppState, personId: string | undefined): string {
  const person = state.people.find((p) => p.id === personId);
  const who = (person?.email || personId || "").replace(/[@.]/g, "_");
  return `${oneDriveHost(state)}/personal/${who}`;
}

/** A notes page, section or notebook in OneNote on the web. */
export function notesWebLink(state: AppState, notebook: Notebook, section?: Section | null, page?: Page | null, edit = true): string {
  const mirrored = page?.graph ?? section?.graph ?? notebook.graph;
  if (mirrored) return mirrored.webUrl || notebook.graph?.webUrl || `${M365_HOSTS.onenote}/notebooks`;
  const name = enc(notebook.name);
  const place =
    notebook.scope === "personal"
      ? msg("m365.documentsOnenoteNotebooks", { oneDriveOf: oneDriveOf(state, notebook.ownerId), enc: name })
      : `${sharePointHost(state)}${notebook.scope === "project" ? "/sites/Projekte" : "/sites/Unternehmen"}/SiteAssets/${name}`;
  let link = `${place}?web=1`;
  if (edit) link += "&action=edit";
  if (section) {
    const target = page ? `${page.title || msg("common.untitledPage")}|${page.id}` : "";
    link += `&wd=target(${enc(`${section.name}.one|${section.id}/${target}`)})`;
  }
  return link;
}

export function notesClientLink(state: AppState, notebook: Notebook, section?: Section | null, page?: Page | null): string {
  const own = (page ?? section ?? notebook).graph?.clientUrl;
  return own || `onenote:${notesWebLink(state, notebook, section, page, false)}`;
}

// ------------------------------------------------------------ files

const SHARED_DOCUMENTS = enc("Freigegebene Dokumente");

/** The web address of a root's folder. */
export function rootWebUrl(state: AppState, root: FileRoot): string {
  if (root.graph?.webUrl) return root.graph.webUrl;
  if (root.storage && root.storage.kind !== "network") return storageUrl(root.storage);
  if (root.kind === "personal") return `${oneDriveOf(state, root.ownerId)}/Documents`;
  if (root.kind === "company") return `${sharePointHost(state)}/sites/Unternehmen/${SHARED_DOCUMENTS}`;
  const project = state.projects.find((p) => p.id === root.projectId);
  const title = (project && projectTitle(project)) || root.label;
  return `${sharePointHost(state)}/sites/Projekte/${SHARED_DOCUMENTS}/${enc(title)}`;
}

function folderNames(state: AppState, node: FileNode): string[] {
  const names: string[] = [];
  const seen = new Set<string>([node.id]);
  let cur = node.parentId ? state.files.find((f) => f.id === node.parentId) : undefined;
  while (cur && !seen.has(cur.id) && cur.rootId === node.rootId) {
    seen.add(cur.id);
    names.unshift(cur.name);
    cur = cur.parentId ? state.files.find((f) => f.id === cur!.parentId) : undefined;
  }
  return names;
}

/** The web address of a file or folder. */
export function nodeWebUrl(state: AppState, root: FileRoot, node: FileNode): string {
  if (node.graph?.webUrl) return node.graph.webUrl;
  return [rootWebUrl(state, root), ...[...folderNames(state, node), node.name].map(enc)].join("/");
}

const OFFICE_APPS: Record<string, "word" | "excel" | "powerpoint"> = {
  doc: "word", docx: "word", docm: "word", dot: "word", dotx: "word", rtf: "word", odt: "word",
  xls: "excel", xlsx: "excel", xlsm: "excel", xlsb: "excel", csv: "excel", ods: "excel",
  ppt: "powerpoint", pptx: "powerpoint", pptm: "powerpoint", odp: "powerpoint",
};

export function officeApp(name: string): "word" | "excel" | "powerpoint" | undefined {
  const dot = (name ?? "").lastIndexOf(".");
  return dot > 0 ? OFFICE_APPS[name.slice(dot + 1).toLowerCase()] : undefined;
}

/** An Office document in Office on the web; undefined for other files. */
export function officeWebLink(state: AppState, root: FileRoot, node: FileNode, edit = true): string | undefined {
  if (!officeApp(node.name)) return undefined;
  const site =
    root.kind === "personal"
      ? oneDriveOf(state, root.ownerId)
      : `${sharePointHost(state)}${root.kind === "project" ? "/sites/Projekte" : "/sites/Unternehmen"}`;
  return `${site}/_layouts/15/Doc.aspx?sourcedoc=${enc(`{${node.id}}`)}&file=${enc(node.name)}&action=${edit ? "edit" : "view"}&mobileredirect=true`;
}

/** An Office document in its desktop app; undefined for other files. */
export function officeClientLink(state: AppState, root: FileRoot, node: FileNode): string | undefined {
  const app = officeApp(node.name);
  return app ? `ms-${app}:ofe|u|${nodeWebUrl(state, root, node)}` : undefined;
}

// ------------------------------------------------------------ admin centres

export const ADMIN_LINKS = {
  entraApps: `${M365_HOSTS.entra}/#view/Microsoft_AAD_IAM/StartboardApplicationsMenuBlade/~/AppAppsPreview`,
  entraRoles: `${M365_HOSTS.entra}/#view/Microsoft_AAD_IAM/AllRolesBlade`,
  adminCenter: M365_HOSTS.admin,
  teamsAdmin: `${M365_HOSTS.teamsAdmin}/teams/manage`,
  exchangeMailboxes: `${M365_HOSTS.exchangeAdmin}/#/mailboxes`,
  myAccount: M365_HOSTS.myAccount,
} as const;

export function sharePointAdminLink(state: AppState): string {
  return `https://${tenantWord(state)}-admin.sharepoint.com`;
}
