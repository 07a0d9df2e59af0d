import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InteriorModule } from '../../core/types';
import { drawInteriorPanel, OVERLAY_ID, type PanelActions } from '../../interior/panel';
import { InteriorState } from '../../interior/state';

const actions: PanelActions = {
  selectTool: vi.fn(),
  exit: vi.fn(),
  reload: vi.fn(),
  site: () => ({ richness: 1, linked: false, techs: [] }),
};
const drill: InteriorModule = { moduleType: 'extractor', x: 0, z: 0, level: 1 };
const toolButton = (tool: string) => document.querySelector<HTMLButtonElement>(`#${OVERLAY_ID} [data-tool="${tool}"]`)!;

describe('interior panel redraws', () => {
  beforeEach(() => {
    document.body.replaceChildren(Object.assign(document.createElement('div'), { id: OVERLAY_ID }));
    Object.assign(InteriorState, { active: true, facilityId: 'F', facilityLevel: 1, selectedTool: 'extractor', conveyorFrom: null, listStatus: 'ready' });
    InteriorState.modulesByFac.set('F', [drill]);
  });
  afterEach(() => {
    InteriorState.modulesByFac.clear();
    Object.assign(InteriorState, { active: false, facilityId: null, selectedTool: null, listStatus: 'none' });
  });

  it('keeps the drawn buttons when nothing changed, so a press and its release land on one element', () => {
    drawInteriorPanel(actions);
    const before = toolButton('foundry');
    drawInteriorPanel(actions);
    expect(toolButton('foundry')).toBe(before);
    before.click();
    expect(actions.selectTool).toHaveBeenCalledWith('foundry');
  });

  it('draws anew when the record changed', () => {
    drawInteriorPanel(actions);
    const before = toolButton('extractor');
    InteriorState.modulesByFac.set('F', [drill, { ...drill, x: 1 }]);
    drawInteriorPanel(actions);
    expect(toolButton('extractor')).not.toBe(before);
    expect(toolButton('extractor').querySelector('.bb-tool-count')!.textContent).toBe('2');
  });
});
