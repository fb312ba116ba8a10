// Edits of one project from its settings and its quick view. Each runs on the
// store's draft inside one labelled change; a refusal comes back as a text and
// leaves the draft alone.
import type { AppState } from '../state/core/records';
import { msg } from '../state/domain/shared/domainMessages';
import { numberTaken } from '../state/domain/numbers/projectNumbers';
import { canonicalTokens, variableKey } from '../state/domain/naming/tokens';
import { freeKey } from './viewModel';

/** Stores a new number; refuses one that another project carries (the same rule as a new project). */
export function setProjectNumber(state: AppState, projectId: string, number: string): string | null {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return null;
  const next = (number ?? '').trim();
  if (next === (project.number ?? '').trim()) return null;
  if (numberTaken(state, next, projectId)) return msg('projects.projectNumberIsAlreadyTaken');
  project.number = next;
  return null;
}

/**
 * Relabels a property. The key follows the label unless the derived key is
 * empty, unchanged or taken; when it follows, the project's drafts filled from
 * a template have their tokens moved to the new key, so a later refill still
 * finds the value.
 */
export function relabelVariable(state: AppState, projectId: string, index: number, label: string): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  const variable = project?.variables[index];
  const text = (label ?? '').trim();
  if (!project || !variable || !text || text === variable.label) return false;
  variable.label = text;
  const key = variableKey(text);
  const old = variable.key;
  if (!key || key === old || project.variables.some((v, i) => i !== index && v.key === key)) return true;
  variable.key = key;
  const from = `f{variables.${old}}`;
  const to = `f{variables.${key}}`;
  for (const mail of state.mails) {
    if (state.conversations?.[mail.conversationId] !== projectId || !mail.isDraft || !mail.templateSource) continue;
    const source = mail.templateSource;
    source.subject = canonicalTokens(source.subject).split(from).join(to);
    source.body = canonicalTokens(source.body).split(from).join(to);
    source.to = canonicalTokens(source.to).split(from).join(to);
  }
  return true;
}

export function addVariable(state: AppState, projectId: string): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return;
  const key = freeKey('eigenschaft', project.variables.map((v) => v.key));
  project.variables.push({ key, label: msg('projects.newProperty'), type: 'text', value: '' });
}

export function addRole(state: AppState, projectId: string): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return;
  const key = freeKey('rolle', project.roles.map((r) => r.key));
  project.roles.push({ key, label: msg('projects.newRole'), contactIds: [] });
}

/** A text property named like a new variable, its key made from that label; answers the key. */
export function addNamedVariable(state: AppState, projectId: string): string {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return '';
  const label = msg('shell.newVariable');
  const key = freeKey(variableKey(label) || 'variable', project.variables.map((v) => v.key));
  project.variables.push({ key, label, type: 'text', value: '' });
  return key;
}

/** Fills a person role with one colleague, who joins the team. */
export function assignRolePerson(state: AppState, projectId: string, roleKey: string, personId: string | null): void {
  const project = state.projects.find((p) => p.id === projectId);
  const role = project?.roles.find((r) => r.key === roleKey);
  if (!project || !role) return;
  role.kind = 'person';
  role.contactIds = [];
  role.personIds = personId ? [personId] : [];
  if (personId && !project.memberIds.includes(personId)) project.memberIds.push(personId);
}

/** Fills a contact role with one contact, who gets the project. */
export function assignRoleContact(state: AppState, projectId: string, roleKey: string, contactId: string | null): void {
  const project = state.projects.find((p) => p.id === projectId);
  const role = project?.roles.find((r) => r.key === roleKey);
  if (!project || !role) return;
  delete role.kind;
  delete role.personIds;
  role.contactIds = contactId ? [contactId] : [];
  const contact = contactId ? state.contacts.find((c) => c.id === contactId) : undefined;
  if (contact && !contact.projectIds.includes(projectId)) contact.projectIds.push(projectId);
}

export function setLead(state: AppState, projectId: string, personId: string): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return;
  project.ownerId = personId;
  if (personId && !project.memberIds.includes(personId)) project.memberIds.push(personId);
}

export function toggleMember(state: AppState, projectId: string, personId: string): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return false;
  const at = project.memberIds.indexOf(personId);
  if (at >= 0) project.memberIds.splice(at, 1);
  else project.memberIds.push(personId);
  return at < 0;
}
