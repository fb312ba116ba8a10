// What the files list says when it shows nothing.

import { t } from '../../shell/lang';
import type { FilesLocation } from './location';

export function emptyListText(query: string, loc: FilesLocation, archive: { data: unknown } | null | undefined, awayDrive: string | null): string {
  return query.trim()
    ? t('files.noResultsFor', { trim: query.trim() })
    : loc.kind === 'trash'
      ? t('files.trashIsEmpty')
      : loc.kind === 'quick'
        ? t('files.nothingPinnedYet')
        : loc.kind === 'recent'
          ? t('files.noFilesYet')
          : loc.kind === 'zip'
            ? archive?.data === null
              ? t('files.canTReadArchive')
              : archive?.data === 'loading'
                ? ''
                : t('files.emptyArchive')
            : awayDrive
              ? awayDrive
              : t('files.thisFolderIsEmpty');
}
