// The language selector of the top bar, beside the quality selector: a change applies at once,
// the texts on screen are written again in the chosen language and the view stays as it is.
import { currentLocale, localeOptions, setLocale, tr } from '../core/locale';
import { el } from '../core/dom';
import { withChildren } from './dom';

export const LOCALE_SELECT_ID = 'hud-locale';

export function createLanguageControl(): HTMLElement {
  const select = el('select', 'hud-quality-select mono', { id: LOCALE_SELECT_ID });
  // fixed markup of two options, no outside text in it
  select.innerHTML = localeOptions(currentLocale());
  select.setAttribute('aria-label', tr('hud.language'));
  select.title = tr('hud.language');
  select.addEventListener('change', () => {
    const value = select.value;
    if (value === 'fr' || value === 'en') setLocale(value);
  });
  return withChildren(el('label', 'panel clip-cut hud-quality hud-locale'), el('span', 'label-up hud-quality-label', undefined, [tr('hud.language')]), select);
}
