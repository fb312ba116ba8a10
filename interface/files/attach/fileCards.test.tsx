// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../../state/core/storeCore';
import type { SeedSource } from '../../state/core/seeds';
import type { AppState, Contact } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { bindKitStore } from '../../kit/storeLink';
import { CalendarFileView, ContactFileView } from './FileCards';

vi.mock('../blobs', () => ({ loadBlob: async () => undefined, putBlob: async () => 'k' }));

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };
let store: ReturnType<typeof createStore>;

const contact = (id: string, name: string, emails: string[], phones: string[]): Contact => ({ id, name, emails, phones, status: 'confirmed', projectIds: [], source: 'manual', createdAt: '2025-01-01T00:00:00.000Z' }) as Contact;

beforeEach(() => {
  const s: AppState = baseTree();
  s.events = [{ id: 'ev1', ownerId: 'u1', title: 'Abnahme Halle', start: '2025-06-12T08:00:00.000Z', end: '2025-06-12T09:00:00.000Z', attendeeIds: [] }];
  s.contacts = [contact('c1', 'Kim Muster', ['kim@kunde.de'], ['+49 30 1']), contact('c2', 'Lea Bau', ['lea@bau.de'], [])];
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(s);
  bindKitStore(store);
});
afterEach(() => cleanup());

const vevent = (lines: string) => `BEGIN:VEVENT\r\n${lines}\r\nEND:VEVENT\r\n`;
const calendar = (...events: string[]) => `BEGIN:VCALENDAR\r\nVERSION:2.0\r\n${events.join('')}END:VCALENDAR\r\n`;

describe('an invitation in an attachment', () => {
  it('offers to take over new events, shows those already there, and nothing for cancelled ones', async () => {
    const text = calendar(
      vevent('UID:1\r\nSUMMARY: Abnahme Halle \r\nDTSTART;TZID=W. Europe Standard Time:20250612T100000'),
      vevent('UID:2\r\nSUMMARY:Begehung\r\nDTSTART:20250613T070000Z\r\nDURATION:PT90M\r\nLOCATION:Teams https://teams.microsoft.com/l/meetup-join/abc'),
      vevent('UID:3\r\nSUMMARY:Entfällt\r\nDTSTART:20250614T070000Z\r\nSTATUS:CANCELLED'),
    );
    render(<CalendarFileView text={text} />);
    const [known, fresh, cancelled] = screen.getAllByRole('listitem');
    expect(known.textContent).toContain('Schon im Kalender');
    expect(fresh.textContent).toContain('Teams beitreten');
    expect(cancelled.textContent).toContain('Abgesagt');
    expect(cancelled.querySelector('button')).toBeNull();
    await userEvent.setup().click(screen.getByRole('button', { name: 'In Kalender übernehmen' }));
    expect(store.getState().events.find((e) => e.title === 'Begehung')).toMatchObject({ ownerId: 'u1', start: '2025-06-13T07:00:00.000Z', end: '2025-06-13T08:30:00.000Z', response: 'accepted' });
    expect(screen.getAllByRole('listitem')[1].textContent).toContain('Schon im Kalender');
  });

  it('says so when the file holds no events', () => {
    render(<CalendarFileView text="kaputt" />);
    expect(screen.getByText('Keine Termine in dieser Datei gefunden.')).toBeTruthy();
  });
});

describe('contact cards in an attachment', () => {
  it('offers nothing for a card already known, completes a known contact, and saves a new one', async () => {
    const card = (name: string, email: string, tel?: string) => `BEGIN:VCARD\r\nVERSION:3.0\r\nFN:${name}\r\nEMAIL:${email}\r\n${tel ? `TEL:${tel}\r\n` : ''}END:VCARD\r\n`;
    render(<ContactFileView text={card('Kim Muster', 'KIM@kunde.de', '+49 30 1') + card('Lea Bau', 'lea@bau.de', '+49 40 2') + card('Neu Mann', 'neu@mann.de')} />);
    const [kim, lea] = screen.getAllByRole('listitem');
    expect(kim.textContent).toContain('Schon in deinen Kontakten');
    expect(kim.textContent).toContain('Kontakt zeigen');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Kontakt ergänzen' }));
    expect(store.getState().contacts.find((c) => c.id === 'c2')?.phones).toEqual(['+49 40 2']);
    expect(lea.textContent).toContain('Schon in deinen Kontakten');
    await user.click(screen.getByRole('button', { name: 'Als Kontakt speichern' }));
    expect(store.getState().contacts.find((c) => c.emails.includes('neu@mann.de'))).toMatchObject({ name: 'Neu Mann', ownerId: 'u1' });
    expect(screen.queryByRole('button', { name: /speichern|ergänzen/ })).toBeNull();
  });
});
