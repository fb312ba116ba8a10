// English texts of the file operations: answers, change labels and parameters.
import type { MessageTable } from '../../messages/types';

export const filesEn: MessageTable = {
  'automations.api.textOrBase64': 'Give exactly one of text or base64.',
  'automations.api.exists': '{path} already exists.',
  'automations.api.fileWritten': '{path} written',
  'automations.api.copied': 'Copied {from} to {to}',
  'automations.api.tooLarge': '{path} is larger than 20 MB.',
  'automations.api.notBase64': 'base64 is not valid Base64.',
  'ops.p.paths': 'Paths relative to the storage',
  'ops.p.path': 'Path relative to the storage',
  'ops.p.ids': 'IDs of the files and folders',
  'ops.p.area': 'Storage without a project: personal (My files, default) or company',
  'ops.p.text': 'Content as text',
  'ops.p.base64': 'Content as Base64',
  'ops.p.encoding': 'Character encoding',
  'ops.p.bom': 'Write a byte order mark',
  'ops.p.ifExists': 'When the file already exists',
  'ops.p.from': 'Path of the source',
  'ops.p.fromProjectId': 'Project of the source: ID, number or name',
  'ops.p.fromArea': 'Storage of the source without a project (default: company)',
  'ops.p.to': 'Target folder',
  'ops.p.name': 'New name',
  'ops.p.favorite': 'Set (true) or clear (false) the favourite mark',
};
