import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InteriorModule } from '../../core/types';
import { drawInteriorPanel, OVERLAY_ID, type PanelActions } from '../../interior/panel';
import { InteriorState, resetInteriorState } from '../../interior/state';
import { SessionState } from '../../core/state';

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
    resetInteriorState();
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

describe('module prices', () => {
  beforeEach(() => {
    document.body.replaceChildren(Object.assign(document.createElement('div'), { id: OVERLAY_ID }));
    Object.assign(InteriorState, { active: true, facilityId: 'F', facilityLevel: 1, selectedTool: 'foundry', conveyorFrom: null, listStatus: 'ready' });
    InteriorState.modulesByFac.set('F', []);
    SessionState.ecoState = { needsSetup: false, company: { name: 'O', credits: 700 } };
  });
  afterEach(() => {
    resetInteriorState();
    SessionState.ecoState = null;
  });

  it('each tool shows its price; the chosen one its cost and the balance once it is paid', () => {
    drawInteriorPanel(actions);
    const prices = ['extractor', 'foundry', 'constructor', 'landing_pad', 'conveyor'].map((t) => toolButton(t).querySelector('.bb-tool-price')!.textContent);
    expect(prices).toEqual(['50 ¢', '80 ¢', '100 ¢', '60 ¢', '5 ¢']);
    const line = () => document.querySelector(`#${OVERLAY_ID} .bb-cost-line`)?.textContent;
    expect(line()).toBe('Module : 80 ¢ · solde après : 620 ¢');
    // the balance moved: the next drawing follows it
    SessionState.ecoState = { needsSetup: false, company: { name: 'O', credits: 40 } };
    drawInteriorPanel(actions);
    expect(line()).toBe('Module : 80 ¢ · solde après : -40 ¢');
    InteriorState.selectedTool = 'delete';
    drawInteriorPanel(actions);
    expect(line()).toBeUndefined();
  });
});
