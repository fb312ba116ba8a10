// The icon of a file or folder in lists: at list sizes the system's own icon for the type
// when the host names a program and an icon for it, otherwise the icon of the node's kind.
import { useEffect, useReducer } from 'react';
import type { LucideIcon } from 'lucide-react';
import { File, FileArchive, FileAxis3d, FileBox, FileCode, FileDigit, FileImage, FilePen, FileSpreadsheet, FileText, FileType, Folder, Mail } from 'lucide-react';
import type { FileNode } from '../../state/core/records';
import { categoryOf, extOf, type FileCategory } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { onTypeInfo, typeInfoOf } from './typeInfo';

const KIND_ICONS: Record<FileCategory, LucideIcon> = {
  folder: Folder,
  pdf: FileType,
  image: FileImage,
  sheet: FileSpreadsheet,
  doc: FilePen,
  csv: FileDigit,
  text: FileText,
  cad: FileAxis3d,
  points: FileBox,
  archive: FileArchive,
  code: FileCode,
  mail: Mail,
  other: File,
};

/** Only the list sizes take the system's icons, which come at 32 pixels at most. */
const SYSTEM_ICON_MAX = 32;

const asImage = (icon: string) => (/^(data:|blob:|https?:)/.test(icon) ? icon : `data:image/png;base64,${icon}`);

export function FileIcon({ node, size = 16, opensWith = false }: { node: Pick<FileNode, 'name' | 'kind' | 'mime'>; size?: number; opensWith?: boolean }) {
  const [, heard] = useReducer((n: number) => n + 1, 0);
  const ext = node.kind === 'file' && size <= SYSTEM_ICON_MAX ? extOf(node.name) : '';
  const info = ext ? typeInfoOf(ext) : null;
  useEffect(() => (info === undefined ? onTypeInfo(heard) : undefined), [info]);
  const icon = info?.appName ? (info.typeIcon ?? info.appIcon) : undefined;
  if (info && icon) {
    return <img className="fv-icon" src={asImage(icon)} width={size} height={size} alt="" title={opensWith ? t('openWith.opensWith', { app: info.appName! }) : undefined} />;
  }
  const kind = categoryOf(node);
  const Icon = KIND_ICONS[kind];
  if (kind === 'folder') return <Icon size={size} aria-hidden="true" className="fv-icon fv-icon-folder" fill="currentColor" fillOpacity={0.18} />;
  return <Icon size={size} aria-hidden="true" className="fv-icon" />;
}
