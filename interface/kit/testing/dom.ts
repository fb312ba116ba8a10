// Test set-up for kit components under jsdom: jsdom lays nothing out, so
// every connected element that is not hidden gets one layout box, and the
// kit's message tables are registered.
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { installKit } from '../install';
import { registerKitMessages } from '../messages';
import { registerLayoutMessages } from '../../layout/messages';
import { initLang, registerMessages } from '../../shell/lang';
import { DOMAIN_TABLES } from '../../state/domain/shared/domainMessages';

// The page-wide listeners the entry starts (roving focus, input kind, overlay openers).
installKit();

const proto = Element.prototype as Element & { __kitRects?: boolean };
if (!proto.__kitRects) {
  proto.__kitRects = true;
  Element.prototype.getClientRects = function (this: Element) {
    const hidden = !this.isConnected || this.closest('[hidden]') !== null || (this instanceof HTMLElement && this.style.display === 'none');
    const box = { x: 0, y: 0, width: 10, height: 10, top: 0, left: 0, right: 10, bottom: 10, toJSON() {} } as DOMRect;
    const list = hidden ? [] : [box];
    return Object.assign(list, { item: (i: number) => list[i] ?? null }) as unknown as DOMRectList;
  };
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
  Element.prototype.scrollIntoView ??= function () {};
  Element.prototype.scrollTo ??= function () {};
}

registerKitMessages();
// The frame's side tables: a few shared words ("Eigenschaften", "Inhalt") stand there.
registerLayoutMessages();
registerMessages({ ...DOMAIN_TABLES.de }, { ...DOMAIN_TABLES.en });
// The main tables too, as the boot loads them (key names such as "keys.mod").
await initLang(['de-DE']);
afterEach(() => cleanup());
