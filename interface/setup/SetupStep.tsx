// The setup step the first run shows: one of the setup sections, on the state as it stands.
import { useLang } from '../shell/lang';
import { useAppState } from '../state/core/store';
import { DeviceSection, ImportSection, MailboxSection, PersonalSection, StoragePicker, TeamSection } from './sections';
import './setup.css';

export type SetupStepName = 'storage' | 'import' | 'mailbox' | 'team' | 'personal' | 'device';

export interface SetupStepProps {
  step: SetupStepName;
  /** "join" picks the storage of an existing company setup. */
  mode?: 'normal' | 'join';
  onDone?: () => void;
}

export default function SetupStep({ step, mode = 'normal', onDone }: SetupStepProps) {
  useLang();
  const s = useAppState();
  switch (step) {
    case 'storage':
      return <StoragePicker s={s} mode={mode === 'join' ? 'join' : 'owner'} done={() => onDone?.()} />;
    case 'import':
      return <ImportSection s={s} />;
    case 'mailbox':
      return <MailboxSection s={s} />;
    case 'team':
      // The first run shows the team step's title and notices itself.
      return <TeamSection s={s} noHead />;
    case 'personal':
      return <PersonalSection s={s} />;
    case 'device':
      return <DeviceSection s={s} />;
  }
}
