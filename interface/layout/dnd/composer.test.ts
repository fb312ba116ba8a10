// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { addToComposer, handOverDraft, openComposer, placeContext, registerComposer, storeComposerDraft, takeComposerDraft, takeHandedDraft } from './composer';

describe('the composer bridge', () => {
  it('gives items to the open composer of the place only, else extends the place\'s stored draft', () => {
    const ctx = placeContext('company', 'p1');
    expect(ctx).toBe('project:p1');
    const open = { ctx, addAttachments: vi.fn(), addRecipients: vi.fn(), insertText: vi.fn(), revert: vi.fn() };
    const off = registerComposer(open);
    expect(openComposer('personal')).toBeNull();
    addToComposer({ to: [{ name: 'A', email: 'a@x.de' }], text: 'Hallo' }, ctx)!.undo();
    expect(open.addRecipients).toHaveBeenCalledWith([{ name: 'A', email: 'a@x.de' }]);
    expect(open.insertText).toHaveBeenCalledWith('Hallo');
    expect(open.revert).toHaveBeenCalled();
    off();
    expect(addToComposer({ text: 'x' }, ctx)).toBeNull();
    storeComposerDraft(ctx, { to: [{ name: 'A', email: 'A@x.de' }], body: 'alt' });
    const taken = addToComposer({ to: [{ name: 'A2', email: 'a@x.de' }, { name: 'B', email: 'b@x.de' }], text: 'neu' }, ctx);
    expect(taken).not.toBeNull();
    expect(takeComposerDraft(ctx)).toMatchObject({ to: [{ email: 'A@x.de' }, { email: 'b@x.de' }], body: 'neu\nalt' });
  });

  it('hands a new draft over once', () => {
    handOverDraft({ body: 'b' });
    expect(takeHandedDraft()).toEqual({ body: 'b' });
    expect(takeHandedDraft()).toBeNull();
  });
});
