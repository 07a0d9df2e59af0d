// The quality selector of the top bar: automatic (the 3D view chooses its drawing resolution from
// its own frame times) or one pinned quality. Labels follow the player's language.
import { tr } from '../core/locale';
import { QUALITY_SETTINGS, isQualitySetting, type QualitySetting } from '../system/quality';
import { qualitySetting, setQualitySetting } from '../system/resolution';
import { el } from '../core/dom';
import { withChildren } from './dom';

export const QUALITY_SELECT_ID = 'hud-quality';

const LABEL_KEYS: Readonly<Record<QualitySetting, string>> = {
  auto: 'qualityAuto',
  high: 'qualityHigh',
  medium: 'qualityMedium',
  low: 'qualityLow',
};

export function createQualityControl(): HTMLElement {
  const select = el('select', 'hud-quality-select mono', { id: QUALITY_SELECT_ID });
  select.setAttribute('aria-label', tr('quality'));
  select.title = tr('qualityHint');
  for (const setting of QUALITY_SETTINGS) {
    const option = el('option', undefined, undefined, [tr(LABEL_KEYS[setting])]);
    option.value = setting;
    select.append(option);
  }
  select.value = qualitySetting();
  select.addEventListener('change', () => {
    const value = select.value;
    if (isQualitySetting(value)) setQualitySetting(value);
  });
  return withChildren(el('label', 'panel clip-cut hud-quality'), el('span', 'label-up hud-quality-label', undefined, [tr('quality')]), select);
}
