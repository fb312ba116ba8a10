// Deutsche Texte des Operationskatalogs: Titel, Beschreibungen, Parameter, Gruppen.
import type { MessageTable } from '../messages/types';

export const opsDe: MessageTable = {};
