// The texts of a chapter: its title and sentences filled with the company's
// own facts, and where its setting is changed later.
import type { AppState } from '../state/core/records';
import { t } from '../shell/lang';
import { shortcutLabel } from '../kit/shortcut';
import { tourFacts, type TourChapter, type TourWhere } from '../state/domain/setup/tour';

const WHERE: Record<TourWhere, string[]> = {
  modules: ['common.companySettings', 'modules.title'],
  mine: ['common.mySettings'],
  newProjects: ['common.companySettings', 'onboarding.newProjects'],
  work: ['common.companySettings', 'work.title'],
  templates: ['common.company', 'common.templates'],
};

export function whereText(where: TourWhere): string {
  return WHERE[where].map((k) => t(k)).join(' › ');
}

export function chapterText(state: AppState, chapter: TourChapter): { title: string; text: string; change: string } {
  const key = shortcutLabel('Mod K');
  const facts = tourFacts(state);
  const values = {
    key,
    statuses: facts.statuses.join(' → '),
    templates: facts.templates.length ? facts.templates.join(', ') : t('tour.templatesNone'),
    number: facts.number,
  };
  return {
    title: t(`tour.${chapter.id}.title`, values),
    text: t(`tour.${chapter.id}.text`, values),
    change: chapter.where ? t('tour.change', { where: whereText(chapter.where) }) : '',
  };
}
