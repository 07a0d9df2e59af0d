// The editor's side panel in the overlay "base-build-overlay": title, chain status, production,
// tool buttons with their counts, the conveyor hint, delete, the general hint and the way out.
// It only draws what the record holds; the editor hands it the operations its buttons call.
import { tr } from '../core/locale';
import { el } from '../core/dom';
import { SessionState } from '../core/state';
import { moduleCost } from '@vexmoor/rules/economy';
import type { InteriorModule } from '../core/types';
import { DELETE_TOOL, InteriorTools } from './catalogue';
import { chainStatus, chainStatusLine, countByType, productionLine, type ProductionSite } from './status';
import { InteriorState } from './state';

export const OVERLAY_ID = 'base-build-overlay';

export interface PanelActions {
  selectTool(tool: string): void;
  exit(): void;
  reload(): void;
  /** Where the open building stands (ore richness, transport route, research). */
  site(): ProductionSite;
}

function toolButton(type: string, label: string, color: string, count: number): HTMLButtonElement {
  const active = InteriorState.selectedTool === type;
  const button = el('button', `bb-tool-btn${active ? ' bb-tool-active' : ''}`, { type: 'button', 'data-tool': type }, [
    el('span', 'bb-tool-dot'),
    el('span', 'bb-tool-label', undefined, [label]),
    el('span', 'bb-tool-price mono', undefined, [`${moduleCost(type)} ¢`]),
    el('span', 'bb-tool-count mono', undefined, [String(count)]),
  ]);
  button.style.setProperty('--bb-color', color);
  button.querySelector<HTMLElement>('.bb-tool-dot')!.style.background = color;
  return button;
}

function loadLine(actions: PanelActions): HTMLElement | null {
  if (InteriorState.listStatus === 'loading') return el('div', 'bb-hint bb-loading', undefined, [tr('interior.loading')]);
  if (InteriorState.listStatus !== 'failed') return null;
  const reload = el('button', 'bb-reload-btn', { type: 'button' }, [tr('interior.reload')]);
  reload.addEventListener('click', () => actions.reload());
  return el('div', 'bb-load-failed', undefined, [
    el('div', 'bb-status-need text-danger', undefined, [tr('interior.loadFailed')]),
    reload,
  ]);
}

function panel(list: readonly InteriorModule[], actions: PanelActions): HTMLElement {
  const status = chainStatus(list);
  const production = productionLine(list, actions.site(), status);
  const statusLine = chainStatusLine(status, production.rows.length > 0);
  const counts = countByType(list);

  const prodRows: HTMLElement[] = production.rows.map((row) =>
    el('div', 'bb-prod-row', undefined, [
      el('span', 'bb-prod-name', undefined, [row.label]),
      el('span', status.hasAll ? 'bb-prod-rate-ok mono' : 'bb-prod-rate-idle mono', undefined, [row.rate]),
    ]),
  );
  if (production.reason !== null) {
    prodRows.push(
      el('div', 'bb-prod-row', undefined, [el('span', 'bb-prod-name', undefined, [tr('interior.plate')]), el('span', 'bb-prod-rate-off', undefined, [tr('interior.inactive')])]),
      el('div', 'bb-prod-reason', undefined, [production.reason]),
    );
  } else if (!status.hasAll) {
    prodRows.push(el('div', 'bb-prod-reason', undefined, [tr('interior.prod.idleChain')]));
  }
  if (production.detail !== null && production.reason === null) prodRows.push(el('div', 'bb-prod-detail mono', undefined, [production.detail]));

  const children: (HTMLElement | null)[] = [
    el('div', 'bb-title', undefined, [tr('interior.title', { level: InteriorState.facilityLevel })]),
    loadLine(actions),
    el('div', statusLine.ok ? 'bb-status-ok' : 'bb-status-need', undefined, [statusLine.text]),
    el('div', 'bb-prod-section', undefined, [el('div', 'bb-prod-caption label-up', undefined, [tr('interior.production')]), ...prodRows]),
    ...InteriorTools.map((t) => toolButton(t.type, t.label, t.color, counts.get(t.type) ?? 0)),
  ];
  const tool = InteriorState.selectedTool;
  if (tool !== null && tool !== DELETE_TOOL) {
    // what the next module of the chosen tool costs and what the balance will be once it is paid
    const price = moduleCost(tool);
    const credits = SessionState.ecoState?.company?.credits;
    const after = typeof credits === 'number' && Number.isFinite(credits) ? tr('interior.balanceAfter', { credits: credits - price }) : '';
    children.push(el('div', 'bb-cost-line mono', undefined, [[tr('interior.moduleCost', { price }), after].filter(Boolean).join(' · ')]));
  }
  if (InteriorState.selectedTool === 'conveyor') {
    const from = InteriorState.conveyorFrom;
    children.push(
      from
        ? el('div', 'bb-conv-pending', undefined, [tr('interior.conveyorFrom', { x: from.x, z: from.z })])
        : el('div', 'bb-hint', undefined, [tr('interior.conveyorHint')]),
    );
  }
  const deleteActive = InteriorState.selectedTool === DELETE_TOOL;
  children.push(
    el('button', `bb-tool-btn bb-delete-btn${deleteActive ? ' bb-tool-active' : ''}`, { type: 'button', 'data-tool': DELETE_TOOL }, [tr('interior.delete')]),
    el('div', 'bb-hint', undefined, [tr('interior.hint')]),
  );
  const exit = el('button', 'bb-exit-btn', { type: 'button', id: 'base-build-exit' }, [tr('interior.exit')]);
  exit.addEventListener('click', () => actions.exit());
  children.push(exit);

  const root = el('div', 'panel clip-cut bb-panel', undefined, children.filter((c): c is HTMLElement => c !== null));
  for (const button of root.querySelectorAll<HTMLElement>('[data-tool]')) {
    const tool = button.dataset.tool!;
    button.addEventListener('click', () => actions.selectTool(tool));
  }
  return root;
}

/** Fills the overlay from the record: hidden and empty while the editor is closed. */
export function drawInteriorPanel(actions: PanelActions): void {
  const overlay = document.getElementById(OVERLAY_ID);
  if (!overlay) return;
  if (!InteriorState.active || InteriorState.facilityId === null) {
    overlay.replaceChildren();
    overlay.hidden = true;
    return;
  }
  const list = InteriorState.modulesByFac.get(InteriorState.facilityId) ?? [];
  const next = panel(list, actions);
  // A redraw that changes nothing (a save's answer, most often) keeps the panel as drawn: a new
  // one would take the button under the player's pointer away between press and release, and
  // that click would be lost. The buttons call the same operations either way.
  const current = overlay.firstElementChild;
  if (overlay.childElementCount !== 1 || !current?.isEqualNode(next)) overlay.replaceChildren(next);
  overlay.hidden = false;
}
