// The components behind the files view's dialog types (see dialogs.ts).
import { useEffect, useRef } from 'react';
import type { FileNode, FileRoot } from '../../state/core/records';
import { mutate, undoThis, useAppState } from '../../state/core/store';
import { setRootLocation } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { showToast, type DialogRequest } from '../../layout/frame';
import { ConflictDialog, DestinationPicker, LocationDialog, PropertiesDialog, ShareDialog, type ConflictChoice, type ConflictMode, type DestinationMode, type DestinationTarget } from '../../kit/dialogs';
import { createFolder } from '../../state/domain/files/fileTree';
import { sheetRoots } from './NarrowSheets';
import type { DestinationAsk } from './dialogs';

interface ConflictRequest extends DialogRequest {
  mode: ConflictMode;
  names: readonly string[];
  targetName: string;
  done: (c: ConflictChoice | null) => void;
}

function Conflict({ request, onClose }: { request: ConflictRequest; onClose: () => void }) {
  // The question is answered exactly once: by a choice, by closing, or by another dialog taking its place.
  const answered = useRef(new WeakSet<ConflictRequest>());
  const answerFor = (req: ConflictRequest, c: ConflictChoice | null) => {
    if (answered.current.has(req)) return;
    answered.current.add(req);
    req.done(c);
  };
  const answer = (c: ConflictChoice | null) => answerFor(request, c);
  useEffect(() => () => answerFor(request, null), [request]);
  return (
    <ConflictDialog
      mode={request.mode}
      names={request.names}
      targetName={request.targetName}
      onResolve={(choice) => {
        answer(choice);
        onClose();
      }}
      onClose={() => {
        answer(null);
        onClose();
      }}
    />
  );
}

interface DestinationRequest extends DialogRequest, DestinationAsk {
  done: (answer: { target: DestinationTarget; mode: DestinationMode } | null) => void;
}

function Destination({ request, onClose }: { request: DestinationRequest; onClose: () => void }) {
  const s = useAppState();
  const answered = useRef(new WeakSet<DestinationRequest>());
  const answerFor = (req: DestinationRequest, a: { target: DestinationTarget; mode: DestinationMode } | null) => {
    if (answered.current.has(req)) return;
    answered.current.add(req);
    req.done(a);
  };
  useEffect(() => () => answerFor(request, null), [request]);
  return (
    <DestinationPicker
      s={s}
      roots={sheetRoots(s)}
      initial={request.initial ?? null}
      exclude={request.exclude ?? []}
      count={request.count ?? 1}
      title={request.title}
      saveLabel={request.saveLabel}
      onPick={(target, mode) => {
        answerFor(request, { target, mode });
        onClose();
      }}
      onNewFolder={(at) => {
        let made = '';
        mutate(t('common.newFolder'), (d) => {
          made = createFolder(d, at.rootId, at.parentId);
        });
        return made ? { rootId: at.rootId, parentId: made } : null;
      }}
      onClose={() => {
        answerFor(request, null);
        onClose();
      }}
    />
  );
}

function Location({ rootId, onClose }: { rootId: string; onClose: () => void }) {
  const s = useAppState();
  const root = s.fileRoots.find((r) => r.id === rootId);
  if (!root) return null;
  const undo = () => ({ label: t('common.undo'), run: undoThis() });
  return (
    <LocationDialog
      s={s}
      root={root}
      onPick={(location) => {
        onClose();
        mutate(t('files.locationChanged'), (d) => setRootLocation(d, root.id, location));
        showToast(t('files.locationConnected'), undo());
      }}
      onDisconnect={() => {
        onClose();
        mutate(t('files.locationDisconnected'), (d) => setRootLocation(d, root.id, ''));
        showToast(t('files.locationDisconnected'), undo());
      }}
      onClose={onClose}
    />
  );
}

function Properties({ node, root, onClose }: { node?: FileNode; root?: FileRoot; onClose: () => void }) {
  const s = useAppState();
  return <PropertiesDialog s={s} node={node} root={root} onClose={onClose} />;
}

export default function FilesDialogs({ request, onClose }: { request: DialogRequest; onClose: () => void }) {
  switch (request.type) {
    case 'files-conflict':
      return <Conflict request={request as ConflictRequest} onClose={onClose} />;
    case 'files-share':
      return <ShareDialog node={request.node as FileNode} onClose={onClose} />;
    case 'files-location':
      return <Location rootId={String(request.rootId)} onClose={onClose} />;
    case 'files-properties':
      return <Properties node={request.node as FileNode | undefined} root={request.root as FileRoot | undefined} onClose={onClose} />;
    case 'files-destination':
      return <Destination request={request as DestinationRequest} onClose={onClose} />;
    default:
      return null;
  }
}
