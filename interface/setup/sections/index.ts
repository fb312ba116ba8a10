// The sections behind the setup steps, which the company and personal settings show again.
export { ConsentSection, historyLine } from './ConsentSection';
export { DeviceSection } from './DeviceSection';
export { ImportSection } from './ImportSection';
export { MailboxSection } from './MailboxSection';
export { PersonalSection } from './PersonalSection';
export { StoragePicker, storageText } from './StoragePicker';
export { TeamSection } from './TeamSection';
export { LockedNotice, TakeOverButton } from './common';
