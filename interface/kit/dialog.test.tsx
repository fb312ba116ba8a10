// @vitest-environment jsdom
import './testing/dom';
import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { Button, DialogFrame } from './primitives';
import { useMenu } from './menu';

function Stack({ onInner, onOuter }: { onInner: () => void; onOuter: () => void }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  const menu = useMenu();
  return (
    <>
      <button onClick={() => setOuter(true)}>open outer</button>
      {outer && (
        <DialogFrame title="Outer" onClose={() => (onOuter(), setOuter(false))}>
          <input aria-label="name" />
          <button onClick={() => setInner(true)}>open inner</button>
          <button onClick={(e) => menu.openBelow(e.currentTarget, [{ label: 'Duplizieren' }, { label: 'Löschen' }], 'Aktionen')}>menu</button>
          {menu.element}
          {inner && (
            <DialogFrame title="Inner" onClose={() => (onInner(), setInner(false))}>
              <input aria-label="inner field" />
            </DialogFrame>
          )}
        </DialogFrame>
      )}
    </>
  );
}

describe('overlays and Escape', () => {
  it('closes only the topmost overlay and gives focus back to each opener', async () => {
    const user = userEvent.setup({ delay: null });
    const onInner = vi.fn();
    const onOuter = vi.fn();
    render(<Stack onInner={onInner} onOuter={onOuter} />);
    await user.click(screen.getByText('open outer'));
    expect(document.activeElement).toBe(screen.getByLabelText('name'));
    await user.click(screen.getByText('open inner'));
    expect(document.activeElement).toBe(screen.getByLabelText('inner field'));

    await user.keyboard('{Escape}');
    expect(onInner).toHaveBeenCalledTimes(1);
    expect(onOuter).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByText('open inner'));

    // A menu inside the dialog takes the next Escape itself.
    screen.getByText('menu').focus();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('menu', { name: 'Aktionen' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(onOuter).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByText('menu'));

    await user.keyboard('{Escape}');
    expect(onOuter).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(screen.getByText('open outer'));
  });

  it('asks before discarding typed input; the question takes Escape alone; the close button never asks', async () => {
    const user = userEvent.setup({ delay: null });
    const onClose = vi.fn();
    const { rerender } = render(
      <DialogFrame title="Vorlage" onClose={onClose} confirmDiscard>
        <input aria-label="name" />
      </DialogFrame>,
    );
    await user.type(screen.getByLabelText('name'), 'abc');
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Eingaben verwerfen?' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Eingaben verwerfen?' })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByLabelText('name') as HTMLInputElement).value).toBe('abc');

    await user.keyboard('{Escape}');
    await user.click(screen.getByText('Verwerfen'));
    expect(onClose).toHaveBeenCalledTimes(1);

    rerender(
      <DialogFrame title="Vorlage" onClose={onClose} confirmDiscard>
        <input aria-label="name" />
      </DialogFrame>,
    );
    await user.click(screen.getAllByRole('button', { name: 'Schließen' })[0]);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('ignores a stray backdrop click on an edited dialog without confirmDiscard', async () => {
    const user = userEvent.setup({ delay: null });
    const onClose = vi.fn();
    render(
      <DialogFrame title="Edit" onClose={onClose}>
        <input aria-label="name" />
      </DialogFrame>,
    );
    await user.type(screen.getByLabelText('name'), 'x');
    fireEvent.mouseDown(document.querySelector('.app-dialog-backdrop')!);
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('submits on Enter in a text input but not in a text area', async () => {
    const user = userEvent.setup({ delay: null });
    const onSubmit = vi.fn();
    render(
      <DialogFrame title="Form" onClose={() => {}} onSubmit={onSubmit}>
        <input aria-label="title" />
        <textarea aria-label="notes" />
      </DialogFrame>,
    );
    await user.type(screen.getByLabelText('notes'), 'a{Enter}');
    expect(onSubmit).not.toHaveBeenCalled();
    await user.type(screen.getByLabelText('title'), 'a{Enter}');
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('keeps Tab inside the dialog: last wraps to first, Shift+Tab from first to last', async () => {
    const user = userEvent.setup({ delay: null });
    render(
      <DialogFrame title="Trap" onClose={() => {}} footer={<Button>OK</Button>}>
        <input aria-label="first" />
      </DialogFrame>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText('first'));
    const close = screen.getAllByRole('button', { name: 'Schließen' })[0];
    const ok = screen.getByText('OK').closest('button');
    await user.keyboard('{Shift>}{Tab}{/Shift}');
    expect(document.activeElement).toBe(close);
    await user.keyboard('{Shift>}{Tab}{/Shift}');
    expect(document.activeElement).toBe(ok);
    await user.keyboard('{Tab}');
    expect(document.activeElement).toBe(close);
  });

  it('a busy button swallows clicks until its promise settles, also on rejection', async () => {
    let finish: (ok: boolean) => void = () => {};
    const onClick = vi.fn(() => new Promise<void>((res, rej) => (finish = (ok) => (ok ? res() : rej(new Error('x'))))));
    render(<Button onClick={onClick}>Save</Button>);
    const button = screen.getByText('Save').closest('button')!;
    fireEvent.click(button);
    expect(button.getAttribute('aria-busy')).toBe('true');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    const rejection = new Promise((r) => process.once('unhandledRejection', r));
    await act(async () => finish(false));
    await rejection;
    expect(button.getAttribute('aria-busy')).toBeNull();
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(2);
  });
});
