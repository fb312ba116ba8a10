// English texts of the operations catalog: titles, descriptions, parameters, tags.
import type { MessageTable } from '../messages/types';

export const opsEn: MessageTable = {};
