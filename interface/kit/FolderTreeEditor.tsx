// Shows and edits a folder template: the tree of folder names a new project is
// created with. Every edit is one call of `onEdit` with its label and a recipe
// on the tree; without `onEdit` the tree is read-only.
import { useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { Folder, FolderPlus, MoreHorizontal, Plus, Trash2 } from 'lucide-react';
import type { FolderTemplate } from '../state/core/records';
import { t } from '../shell/lang';
import { useMenu } from './menu';
import { registerKitMessages } from './messages';
import './folderTree.css';

registerKitMessages();

export type TreeRecipe = (tree: FolderTemplate[]) => void;

/** The list holding the node at `path` (index path from the top) and its index there. */
function place(tree: FolderTemplate[], path: readonly number[]): { list: FolderTemplate[]; index: number } | null {
  let list = tree;
  for (let depth = 0; depth < path.length - 1; depth++) {
    const node = list[path[depth]];
    if (!node) return null;
    node.children ??= [];
    list = node.children;
  }
  const index = path[path.length - 1];
  return index !== undefined && list[index] ? { list, index } : null;
}

export function renameFolder(path: readonly number[], name: string): TreeRecipe {
  return (tree) => {
    const at = place(tree, path);
    if (at) at.list[at.index].name = name;
  };
}

export function addSubfolder(path: readonly number[], name: string): TreeRecipe {
  return (tree) => {
    const at = place(tree, path);
    if (!at) return;
    const node = at.list[at.index];
    node.children = [...(node.children ?? []), { name, children: [] }];
  };
}

export function removeFolder(path: readonly number[]): TreeRecipe {
  return (tree) => {
    const at = place(tree, path);
    if (at) at.list.splice(at.index, 1);
  };
}

export function addTopFolder(name: string): TreeRecipe {
  return (tree) => void tree.push({ name, children: [] });
}

export interface FolderTreeEditorProps {
  folders: readonly FolderTemplate[];
  onEdit?: (label: string, recipe: TreeRecipe) => void;
  empty?: ReactNode;
}

function NameField({ name, onCommit }: { name: string; onCommit(next: string): void }) {
  const [text, setText] = useState(name);
  const [was, setWas] = useState(name);
  if (was !== name) {
    setWas(name);
    setText(name);
  }
  const commit = () => {
    const next = text.trim();
    // Blanks change nothing; the field shows the name again.
    if (next && next !== name) onCommit(next);
    else setText(name);
  };
  return (
    <input
      className="app-input ft-name"
      value={text}
      aria-label={t('common.name')}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        } else if (e.key === 'Escape' && text !== name) {
          e.stopPropagation();
          setText(name);
        }
      }}
    />
  );
}

export function FolderTreeEditor({ folders, onEdit, empty }: FolderTreeEditorProps) {
  const menu = useMenu();
  const entries = (path: readonly number[]) => () => [
    { label: t('folderRoles.newSubfolder'), icon: <FolderPlus size={16} />, onSelect: () => onEdit?.(t('folderRoles.folderAdded'), addSubfolder(path, t('common.newFolder'))) },
    { label: t('common.delete'), icon: <Trash2 size={16} />, danger: true, onSelect: () => onEdit?.(t('folderRoles.folderRemoved'), removeFolder(path)) },
  ];

  const rows: ReactNode[] = [];
  const walk = (list: readonly FolderTemplate[], prefix: readonly number[]) => {
    list.forEach((node, i) => {
      const path = [...prefix, i];
      const depth = prefix.length;
      rows.push(
        <li
          key={path.join('.')}
          className="ft-row"
          style={{ paddingLeft: depth * 16 }}
          onContextMenu={onEdit ? (e) => menu.openAt(e, entries(path), node.name) : undefined}
          onKeyDown={
            onEdit
              ? (e: ReactKeyboardEvent) => {
                  if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) menu.openAt(e, entries(path), node.name);
                }
              : undefined
          }
        >
          <Folder size={15} aria-hidden="true" className="ft-icon" />
          {onEdit ? (
            <>
              <NameField name={node.name} onCommit={(next) => onEdit(t('folderRoles.folderRenamed'), renameFolder(path, next))} />
              <button
                type="button"
                className="app-icon-btn ft-more"
                aria-label={`${t('common.menu')}: ${node.name}`}
                aria-haspopup="menu"
                onClick={(e) => menu.openBelow(e.currentTarget, entries(path), node.name)}
              >
                <MoreHorizontal size={15} aria-hidden="true" />
              </button>
            </>
          ) : (
            <span className="ft-text">{node.name}</span>
          )}
        </li>,
      );
      if (node.children?.length) walk(node.children, path);
    });
  };
  walk(folders, []);

  return (
    <div className="ft">
      {rows.length ? <ul className="ft-list">{rows}</ul> : <p className="ft-empty">{empty ?? t('common.none')}</p>}
      {onEdit && (
        <button type="button" className="app-btn is-ghost ft-add" onClick={() => onEdit(t('folderRoles.folderAdded'), addTopFolder(t('common.newFolder')))}>
          <Plus size={15} aria-hidden="true" /> {t('common.folder')}
        </button>
      )}
      {menu.element}
    </div>
  );
}
