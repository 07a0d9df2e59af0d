// The DOM kit of the administrators' panel: its buttons, number fields, labels, sections, rows
// and read-only boxes, each with the panel's own classes.
import { button as plainButton, el } from '../core/dom';

export function button(id: string, text: string, cls: string, disabled = false): HTMLButtonElement {
  return plainButton(`adm-btn ${cls}`, text, { id, disabled });
}

export function numberInput(id: string, value: string, step: number, min?: number, max?: number): HTMLInputElement {
  const input = el('input', 'adm-input mono', { id, type: 'number', step, min, max });
  input.value = value;
  return input;
}

export function labelled(text: string, forId: string, control: HTMLElement): HTMLElement {
  return el('label', 'adm-field', { for: forId }, [el('span', 'adm-label label-up', undefined, [text]), control]);
}

export function section(title: string, colour: string, ...children: HTMLElement[]): HTMLElement {
  const heading = el('div', 'adm-section-title');
  heading.textContent = title;
  heading.style.color = colour;
  return el('section', 'adm-section', undefined, [heading, ...children]);
}

export function row(...children: HTMLElement[]): HTMLElement {
  return el('div', 'adm-row', undefined, children);
}

export function readonlyBox(id: string, text: string): HTMLTextAreaElement {
  const box = el('textarea', 'adm-preset mono', { id, readonly: true, rows: 2, spellcheck: 'false' });
  box.value = text;
  return box;
}
