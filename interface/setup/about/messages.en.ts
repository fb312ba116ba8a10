// English texts of the about dialog.
import type { MessageTable } from '../../messages/types';

export const aboutEn: MessageTable = {
  'about.title': 'About drov:anta Zivevuve',
  'about.version': 'Version {version}',
  'about.updates': 'Updates',
  'about.noUpdateInfo': 'No update information',
  'about.licenses': 'Third-party licenses',
  'about.licensesCount': { one: '1 package', other: '{count} packages' },
  'about.show': 'Show',
  'about.searchPackages': 'Search packages',
  'about.licensesFailed': 'Licenses not loaded: {error}',
  'about.noMatch': 'No package found.',
  'about.source': 'Source code',
  'about.project': 'Project page',
  'about.loading': 'Loading …',
};
