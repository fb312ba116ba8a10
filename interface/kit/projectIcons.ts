// The project icon names (those of the line-icon set) with their label keys.
import {
  Anchor, BookOpen, Box, Briefcase, Building2, CalendarDays, Camera, Car, Church, Coffee, Compass, Construction, Database,
  Factory, FileText, Flag, FlaskConical, Folder, FolderKanban, Gem, Globe, Hammer, Heart, Hospital, Hotel, House, Landmark,
  Layers, Leaf, Lightbulb, Map, MapPin, Megaphone, Mountain, Package, Palette, PenTool, Plane, Rocket, Route, Ruler, Scale,
  School, Shield, Ship, Split, Sprout, Star, Stethoscope, Store, Sun, Target, Tractor, Trees, Trophy, Truck, Users,
  Warehouse, Waves, Wrench, Zap, type LucideIcon,
} from 'lucide-react';
import { t } from '../shell/lang';

const TABLE: [string, LucideIcon, string][] = [
  ['folder-kanban', FolderKanban, 'common.project'],
  ['folder', Folder, 'common.folder'],
  ['briefcase', Briefcase, 'ui.order'],
  ['file-text', FileText, 'common.document'],
  ['house', House, 'ui.house'],
  ['home', House, 'ui.living'],
  ['building-2', Building2, 'ui.building'],
  ['hotel', Hotel, 'ui.hotel'],
  ['school', School, 'ui.school'],
  ['hospital', Hospital, 'ui.clinic'],
  ['store', Store, 'ui.shop'],
  ['church', Church, 'ui.church'],
  ['landmark', Landmark, 'common.institution'],
  ['factory', Factory, 'ui.factory'],
  ['warehouse', Warehouse, 'ui.warehouse'],
  ['construction', Construction, 'ui.constructionSite'],
  ['hammer', Hammer, 'ui.trades'],
  ['wrench', Wrench, 'ui.service'],
  ['ruler', Ruler, 'ui.measure'],
  ['compass', Compass, 'ui.compass'],
  ['pen-tool', PenTool, 'common.draft'],
  ['palette', Palette, 'ui.design'],
  ['camera', Camera, 'common.photo'],
  ['megaphone', Megaphone, 'ui.marketing'],
  ['lightbulb', Lightbulb, 'ui.idea'],
  ['rocket', Rocket, 'ui.start'],
  ['target', Target, 'common.destination'],
  ['trophy', Trophy, 'ui.competition'],
  ['star', Star, 'ui.star'],
  ['heart', Heart, 'ui.heart'],
  ['gem', Gem, 'ui.premium'],
  ['users', Users, 'common.team'],
  ['calendar-days', CalendarDays, 'common.event'],
  ['book-open', BookOpen, 'ui.book'],
  ['scale', Scale, 'ui.law'],
  ['shield', Shield, 'ui.security'],
  ['stethoscope', Stethoscope, 'ui.medicine'],
  ['flask-conical', FlaskConical, 'ui.lab'],
  ['database', Database, 'ui.data'],
  ['layers', Layers, 'ui.layers'],
  ['box', Box, 'ui.box'],
  ['package', Package, 'ui.package'],
  ['truck', Truck, 'ui.logistics'],
  ['car', Car, 'ui.car'],
  ['plane', Plane, 'ui.travel'],
  ['ship', Ship, 'ui.ship'],
  ['anchor', Anchor, 'ui.harbor'],
  ['coffee', Coffee, 'ui.caf'],
  ['globe', Globe, 'ui.world'],
  ['map', Map, 'ui.map'],
  ['map-pin', MapPin, 'common.location'],
  ['route', Route, 'ui.route'],
  ['split', Split, 'ui.subdivision'],
  ['flag', Flag, 'ui.marker'],
  ['mountain', Mountain, 'ui.mountain'],
  ['trees', Trees, 'ui.forest'],
  ['leaf', Leaf, 'ui.nature'],
  ['sprout', Sprout, 'ui.garden'],
  ['tractor', Tractor, 'ui.agriculture'],
  ['waves', Waves, 'ui.water'],
  ['sun', Sun, 'ui.sun'],
  ['zap', Zap, 'ui.energy'],
];

export const PROJECT_ICONS: Readonly<Record<string, { icon: LucideIcon; labelKey: string }>> = Object.fromEntries(
  TABLE.map(([name, icon, labelKey]) => [name, { icon, labelKey }]),
);
export const PROJECT_ICON_NAMES: readonly string[] = TABLE.map(([name]) => name);

export function projectIconLabel(name: string): string {
  const entry = PROJECT_ICONS[name];
  return entry ? t(entry.labelKey) : name;
}

export function projectIconOf(name: string | null | undefined): LucideIcon {
  return (name && PROJECT_ICONS[name]?.icon) || FolderKanban;
}
