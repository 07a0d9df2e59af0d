// The top bar (logo, resource cells, quality and language controls, tutorial button, the
// player's badge and sign-out buttons) and the figures written into it and into the planet
// bar's warehouse cells.
import type { EconomyState, Id, WarehouseInventory } from '../core/types';
import { tr } from '../core/locale';
import { finiteNumber } from '../core/guards';
import { ReliefPerTick, ReliefThreshold, reliefGrant } from '@vexmoor/rules/economy';
import { HudResources, WarehouseResourceStyles } from './catalogue';
import { button, el } from '../core/dom';
import { confirmBeforeAction, formatFrench, withChildren } from './dom';
import { createConnectionBadge } from './connectionBadge';
import { forgetRates, measuredRatePerMinute, recordRateSample } from './rates';
import { icon } from './icons';
import { createLanguageControl } from './language';
import { createQualityControl } from './quality';
import { HudState } from './state';
import { toggleTutorial } from './tutorial';

const UNKNOWN_RESOURCE_COLOR = '#64748b';

export function createTopBar(): HTMLElement {
  const logo = withChildren(
    el('div', 'panel clip-cut hud-logo'),
    el('div', 'logo-hex', undefined, ['⨉']),
    el('span', 'label-up text-cyan hud-logo-word', undefined, ['QUORLANE']),
  );

  const resources = el('div', 'panel clip-cut hud-resources');
  HudResources.forEach((res, i) => {
    if (i > 0) resources.append(el('div', 'res-sep'));
    const iconSlot = el('span', 'res-icon');
    iconSlot.append(icon(res.icon, 22, res.color));
    resources.append(
      withChildren(
        el('div', 'res-cell'),
        iconSlot,
        withChildren(
          el('div', 'res-lines mono'),
          el('div', 'res-value', { id: `hud-res-${res.key}` }, ['—']),
          el('div', 'res-rate', { id: `hud-rate-${res.key}` }),
        ),
      ),
    );
  });

  const help = button('panel clip-cut hud-help-btn', '?', { id: 'hud-tutorial-btn' });
  help.title = tr('hud.tutorial');
  help.setAttribute('aria-label', tr('hud.tutorial'));
  help.addEventListener('click', () => toggleTutorial());

  const admin = button('hp-admin-btn hidden', undefined, { id: 'hp-admin-btn' });
  admin.append(icon('settings', 12, 'var(--amber)'), ' ADMIN');
  const logout = button('hp-logout-btn', tr('hud.logout'), { id: 'hp-logout-btn' });
  logout.addEventListener('click', () => HudState.callbacks.onLogout?.());
  const logoutEverywhere = button('hp-logout-btn', tr('hud.logoutAll'), { id: 'hp-logout-all-btn' });
  logoutEverywhere.title = tr('hud.logoutAllHint');
  logoutEverywhere.setAttribute('aria-label', logoutEverywhere.title);
  // ending every session of the player (other machines too) asks first
  confirmBeforeAction(logoutEverywhere, tr('hud.logoutAllConfirm'), () => HudState.callbacks.onLogoutEverywhere?.());

  const player = withChildren(
    el('div', 'panel clip-cut hud-player'),
    el('div', 'hp-avatar', { id: 'hud-player-avatar' }, ['?']),
    withChildren(
      el('div', 'hp-info'),
      el('div', 'hp-name', { id: 'hud-player-name' }, ['—']),
      withChildren(el('div', 'xp-bar'), el('div', 'xp-fill')),
    ),
    withChildren(el('div', 'hp-actions'), admin, withChildren(el('div', 'hp-signout'), logout, logoutEverywhere)),
  );

  return withChildren(el('div', 'hud-topbar'), logo, resources, createConnectionBadge(), createQualityControl(), createLanguageControl(), help, player);
}

// ---------------------------------------------------------------- figures

/** Seconds between two ticks of the service. */
const TICK_SECONDS = 5;

/** "+180 ¢/min", "−12 ¢/min", "±0 ¢/min" (rounded to a whole number), or "" without a measure yet. */
export function rateText(perMinute: number | null, unit: string): string {
  if (perMinute === null) return '';
  const rounded = Math.round(perMinute);
  const sign = rounded > 0 ? '+' : rounded < 0 ? '−' : '±';
  return tr('hud.rateLine', { value: `${sign}${formatFrench(Math.abs(rounded))}`, unit });
}

/**
 * Under a figure: its measured change per minute; under the credits also the relief a company
 * below the threshold receives each tick, with the rule in the cell's tooltip.
 */
function showRate(key: string, value: number, credits: boolean): void {
  const line = document.getElementById(`hud-rate-${key}`);
  const cell = line?.closest<HTMLElement>('.res-cell');
  if (!line || !cell) return;
  recordRateSample(key, value, performance.now());
  const rate = rateText(measuredRatePerMinute(key), credits ? ' ¢' : '');
  const amount = credits ? reliefGrant(value) : 0;
  if (amount <= 0) {
    line.textContent = rate;
    cell.removeAttribute('title');
    return;
  }
  const relief = tr('reliefLine', { amount });
  line.textContent = rate ? `${rate} · ${relief}` : relief;
  cell.title = tr('reliefHint', { threshold: ReliefThreshold, amount: ReliefPerTick, seconds: TICK_SECONDS });
}

/** Writes the economy state into the top bar's cells; a missing or unreadable figure keeps its cell. */
export function updateResourceCells(eco: EconomyState | null | undefined): void {
  if (!eco) return;
  const inventory = Array.isArray(eco.inventory) ? eco.inventory : [];
  for (const res of HudResources) {
    const cell = document.getElementById(`hud-res-${res.key}`);
    if (!cell) continue;
    if (res.key === 'credits') {
      const credits = finiteNumber(eco.company?.credits);
      if (credits !== null) {
        cell.textContent = formatFrench(credits);
        showRate(res.key, credits, true);
      }
      continue;
    }
    const entry = inventory.find((item) => item?.resourceType === res.key);
    cell.textContent = entry ? String(entry.amount) : '0';
    showRate(res.key, finiteNumber(entry?.amount) ?? 0, false);
  }
}

function warehouseGroup(resourceType: string, amount: number, perMinute: number | null): HTMLElement[] {
  const style = Object.prototype.hasOwnProperty.call(WarehouseResourceStyles, resourceType)
    ? WarehouseResourceStyles[resourceType]
    : null;
  const dot = el('span', 'wh-dot');
  dot.style.background = style ? style.color : UNKNOWN_RESOURCE_COLOR;
  const cell = withChildren(
    el('span', 'wh-cell'),
    dot,
    el('span', 'wh-amount', undefined, [formatFrench(amount)]),
    el('span', 'wh-label', undefined, [style ? style.label : resourceType]),
  );
  const rate = rateText(perMinute, '');
  if (rate) {
    const rounded = Math.round(perMinute ?? 0);
    const line = el('span', `wh-rate ${rounded > 0 ? 'wh-rate-up' : rounded < 0 ? 'wh-rate-down' : ''}`.trim(), { title: tr('hud.stockRateHint') }, [rate]);
    cell.append(line);
  }
  return [el('span', 'wh-sep'), cell];
}

const stockRateKey = (warehouseId: string, resourceType: string): string => `stock:${warehouseId}:${resourceType}`;

/**
 * Rewrites the warehouse cells: one group per resource with a stock above 0, in list order, each
 * with its change per minute measured over the readings of that warehouse in the last minute.
 * The readings start over when the cells begin to show another warehouse, or the same one again
 * after the planet bar was put away (a gap in the readings is no measure of the present).
 * `readStartedAt` (milliseconds, the clock of `performance.now()`) is when the reading was asked
 * for: the surface's loading and the periodic reading can overlap, and a reading asked for before
 * the one on show is dropped, so the cells and their rates never step back to older stock.
 */
export function updateWarehouseCells(inventory: WarehouseInventory, warehouseId: Id, readStartedAt: number = performance.now()): void {
  const cells = document.getElementById('hud-warehouse-cells');
  if (!cells || !Array.isArray(inventory)) return;
  const shownRead = Number(cells.dataset.readAt);
  if (Number.isFinite(shownRead) && readStartedAt < shownRead) return;
  cells.dataset.readAt = String(readStartedAt);
  const source = String(warehouseId);
  if (cells.dataset.warehouse !== source) {
    forgetRates(`stock:${source}:`);
    cells.dataset.warehouse = source;
  }
  const now = performance.now();
  const nodes: HTMLElement[] = [];
  for (const entry of inventory) {
    const amount = finiteNumber(entry?.amount);
    if (amount === null) continue;
    const type = String(entry.resourceType);
    const key = stockRateKey(source, type);
    recordRateSample(key, amount, now);
    if (amount <= 0) continue;
    nodes.push(...warehouseGroup(type, amount, measuredRatePerMinute(key)));
  }
  cells.replaceChildren(...nodes);
}

/** Shows the ADMIN button and makes it call `onClick`. */
export function revealAdminButton(onClick: () => void): void {
  const admin = document.getElementById('hp-admin-btn');
  if (!admin) return;
  admin.classList.remove('hidden');
  admin.onclick = () => onClick();
}

/** The badge's bar: the share of the research catalogue the company has unlocked. */
export function setResearchProgress(unlocked: number, total: number): void {
  const bar = document.querySelector<HTMLElement>('.hud-player .xp-bar');
  const fill = bar?.querySelector<HTMLElement>('.xp-fill');
  if (!bar || !fill || !(total > 0) || !Number.isFinite(unlocked)) return;
  const done = Math.max(0, Math.min(total, Math.trunc(unlocked)));
  fill.style.width = `${Math.round((done / total) * 100)}%`;
  bar.title = tr('hud.researchProgress', { done, total });
}

/** The company name in the badge, and its first character, upper-cased, in the avatar. */
export function setPlayerBadge(name: string): void {
  const text = typeof name === 'string' ? name : String(name ?? '');
  const nameCell = document.getElementById('hud-player-name');
  if (nameCell) nameCell.textContent = text;
  const avatar = document.getElementById('hud-player-avatar');
  if (avatar) avatar.textContent = (Array.from(text)[0] ?? '?').toUpperCase();
}
