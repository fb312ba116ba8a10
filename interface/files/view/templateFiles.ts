// The files' side of the dialog for a new document from a template: the
// template folders listed from this device, a template's placeholders read
// from its bytes, and the create step storing the filled document as a blob.
import { getState, mutate } from '../../state/core/store';
import { ensureListed, isLocalListed } from '../mirror';
import { putBlob } from '../blobs';
import { createFromTemplate, listTemplateFolders, templateBytes, templateTokens } from './fromTemplate';

export const templateFiles = {
  listFolders: (state: Parameters<typeof listTemplateFolders>[0], projectId: string, asked: Set<string>) => listTemplateFolders(state, projectId, { isListed: isLocalListed, ensure: ensureListed }, asked),
  tokens: (templateId: string) => templateTokens(templateId, { state: getState, bytesOf: templateBytes }),
  create: (req: Parameters<typeof createFromTemplate>[0]) => createFromTemplate(req, { state: getState, mutate, bytesOf: templateBytes, putBlob: (blob) => putBlob(blob) }),
};
