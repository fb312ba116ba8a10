// A demo file's generated picture on a canvas, in the words of the current demo
// set and company; drawn again when those change. The form of each content is
// kept for a while, so tiles that scroll back in only draw.
import { useEffect, useMemo, useRef } from 'react';
import { useSelect } from '../../state/core/store';
import { drawForm, generatedAspect, generatedForm, pictureWords, type GeneratedInput, type VectorForm } from './generated';

const FORMS_KEPT = 256;
const forms = new Map<string, VectorForm>();

/** The form of a content in a demo set's words, made once while it is among the last ones used. */
export function formFor(content: GeneratedInput, flavor: string | undefined, lang: string | undefined, company: string): VectorForm {
  const key = `${content.preview}\u0000${content.seed}\u0000${content.title}\u0000${flavor ?? ''}\u0000${lang ?? ''}\u0000${company}`;
  let form = forms.get(key);
  if (form) {
    forms.delete(key);
  } else {
    form = generatedForm(content, pictureWords(flavor, lang, company));
    if (forms.size >= FORMS_KEPT) forms.delete(forms.keys().next().value as string);
  }
  forms.set(key, form);
  return form;
}

const wordsOf = (s: { demoFlavor?: string; demoLang?: string; company?: { name?: string } }) => ({ flavor: s.demoFlavor, lang: s.demoLang, company: s.company?.name ?? '' });

/**
 * The picture of generated content, fitted into `width` × `height` CSS pixels (the height from
 * the picture's own shape when left out) and drawn sharp for the screen's pixel ratio.
 */
export function GeneratedPicture({ content, width, height, className }: { content: GeneratedInput; width: number; height?: number; className?: string }) {
  const words = useSelect(wordsOf);
  const ref = useRef<HTMLCanvasElement>(null);
  const aspect = generatedAspect(content);
  const boxW = Math.max(1, Math.round(width));
  const boxH = Math.max(1, Math.round(height ?? width / aspect));
  // Fitted inside the box with the picture's own shape.
  const w = Math.max(1, Math.round(Math.min(boxW, boxH * aspect)));
  const h = Math.max(1, Math.round(w / aspect));
  const form = useMemo(() => formFor(content, words.flavor, words.lang, words.company), [content.preview, content.seed, content.title, words.flavor, words.lang, words.company]); // eslint-disable-line react-hooks/exhaustive-deps
  const ratio = typeof window !== 'undefined' ? Math.min(3, Math.max(1, window.devicePixelRatio || 1)) : 1;
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    drawForm(ctx, form, (w * ratio) / form.width);
  }, [form, w, ratio]);
  return (
    <canvas
      ref={ref}
      className={className ? `dv-generated ${className}` : 'dv-generated'}
      width={Math.round(w * ratio)}
      height={Math.round(h * ratio)}
      style={{ width: w, height: 'auto', maxWidth: '100%' }}
      role="img"
      aria-label={content.title}
      data-generated={content.preview}
    />
  );
}
