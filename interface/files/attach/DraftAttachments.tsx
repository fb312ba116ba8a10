// The attachment row of a mail draft: chips of its attachments, and the two
// ways to add one, from the project's storage and from the computer. The
// mail composer embeds it; it only hands the changed list back.
import { useState } from 'react';
import { FolderOpen, Paperclip } from 'lucide-react';
import type { MailAttachment } from '../../state/core/records';
import { t } from '../../shell/lang';
import { showToast, askProject } from '../../layout/frame';
import { conversationProject, MAIL_ATTACHMENT_CAP } from '../../state/domain/mail/mailBasics';
import { kitStore } from '../../kit/storeLink';
import { contextSuggestion, mailSuggestion, reasonsWhy } from '../../state/domain/projects/projectSuggest';
import { AttachmentChip, nodesToAttachments, pickUpload, ProjectFilePicker } from './attachments';
import { CardFileDialog, cardKind } from './FileCards';
import './attach.css';

export interface DraftAttachmentsProps {
  attachments: readonly MailAttachment[];
  /** The draft's project, else its conversation's; without one the picker asks first. */
  projectId?: string | null;
  conversationId?: string;
  onChange(next: MailAttachment[]): void;
}

export function DraftAttachments({ attachments, projectId, conversationId, onChange }: DraftAttachmentsProps) {
  const [picking, setPicking] = useState<string | null>(null);
  // Invitations and contact cards open as the events and contacts they hold; other previews are not here yet.
  const [reading, setReading] = useState<MailAttachment | null>(null);
  const add = (more: readonly MailAttachment[]) => onChange([...attachments, ...more]);
  // Outlook refuses larger files: they are turned away at once, before the blob store holds them.
  const fromComputer = { toast: (text: string) => showToast(text), limit: { bytes: MAIL_ATTACHMENT_CAP, text: (name: string) => t('mail.attachmentOverLimit', { name }) } };
  const fromProject = () => {
    const own = projectId ?? (conversationId ? conversationProject(kitStore().getState(), conversationId) : undefined);
    if (own) return setPicking(own);
    askProject({
      title: t('mail.attachProjectFile'),
      // The project the open mail's conversation suggests comes first.
      suggestion: (state) => {
        const m = conversationId ? mailSuggestion(state, conversationId) : null;
        return m ? { id: m.projectId, why: reasonsWhy(m.reasons, (k, v) => t(k, v)) } : contextSuggestion(state, (k, v) => t(k, v));
      },
      onPick: (id) => setPicking(id),
    });
  };
  return (
    <div className="att-row">
      {attachments.map((a) => (
        <AttachmentChip
          key={a.id}
          attachment={a}
          onOpen={cardKind(a.name, a.mime) ? () => setReading(a) : undefined}
          onRemove={() => onChange(attachments.filter((x) => x.id !== a.id))}
        />
      ))}
      <button type="button" className="app-btn is-ghost" onClick={fromProject}>
        <FolderOpen size={15} aria-hidden="true" /> {t('mail.attachProjectFile')}
      </button>
      <button type="button" className="app-btn is-ghost" onClick={() => pickUpload(add, fromComputer)}>
        <Paperclip size={15} aria-hidden="true" /> {t('mail.attachFromComputer')}
      </button>
      {reading && <CardFileDialog attachment={reading} kind={cardKind(reading.name, reading.mime)!} onClose={() => setReading(null)} />}
      {picking && (
        <ProjectFilePicker
          projectId={picking}
          onClose={() => setPicking(null)}
          onPick={(nodes) => {
            setPicking(null);
            void nodesToAttachments(nodes, { toast: (text) => showToast(text) }).then(add);
          }}
        />
      )}
    </div>
  );
}
