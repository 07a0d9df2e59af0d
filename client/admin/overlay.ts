// The administrators' panel: player reset (its flow in playerReset.ts), the extractor model's
// tuning (by numbers or with the gizmo), the drone tools and the facilities' front angles, built
// from the panel's DOM kit (panelKit.ts) and bound to their controls here. It is drawn whole from
// AdminState on every change it shows. Tuning changes stay on this machine; only the reset
// reaches the service.
import { el } from '../core/dom';
import { button, labelled, numberInput, readonlyBox, row, section } from './panelKit';
import { runPlayerReset, setResetRedraw } from './playerReset';
import { registerDebug } from '../core/debug';
import { PLANET_PANEL_ID } from '../hud/planetPanel';
import { SessionState } from '../core/state';
import type { Id } from '../core/types';
import { SurfaceState } from '../surface/state';
import { AntennaOffset, AntennaOffsetDefaults, ExtractorModelTuning, ExtractorModelTuningDefaults, FacilityFrontAngles } from '../surface/tuning';
import { AdminState, presetTargetUser, type GizmoMode, type GizmoTargetType } from './state';
import {
  extractorTuningText,
  saveAntennaOffset,
  saveExtractorTuning,
  saveFacilityFrontAngles,
  setExtractorTuning,
} from './calibration';
import { attachAdminGizmo, ensureAdminGizmo, selectGizmoFacility, setGizmoMode, setGizmoListeners } from './gizmo';
import { DroneCalibrationOverlay, openDroneCalibration } from './droneCalibration';
import { rebuildActivePlanetMarkers, rebuildActiveSurface } from './surfaceHooks';

export { attachAdminGizmo, clearAdminGizmo } from './gizmo';
export { closeDroneCalibration } from './droneCalibration';

export const ADMIN_OVERLAY_ID = 'admin-overlay';

/** The five extractor fields: id, label, record field, step, range and decimals shown. */
const EXTRACTOR_FIELDS = [
  { id: 'admin-extractor-scale', label: 'Scale', field: 'scaleMul', step: 0.01, min: 0.05, max: 2, digits: 2 },
  { id: 'admin-extractor-offset', label: 'Offset', field: 'surfaceOffset', step: 0.01, min: -0.6, max: 0.6, digits: 2 },
  { id: 'admin-extractor-rotx', label: 'Rot X', field: 'rotXDeg', step: 1, min: -180, max: 180, digits: 0 },
  { id: 'admin-extractor-roty', label: 'Rot Y', field: 'rotYDeg', step: 1, min: -180, max: 180, digits: 0 },
  { id: 'admin-extractor-rotz', label: 'Rot Z', field: 'rotZDeg', step: 1, min: -180, max: 180, digits: 0 },
] as const;

const FRONT_TYPES = ['mining_building', 'warehouse'] as const;

function antennaText(): string {
  const a = AntennaOffset;
  return `antenna_offset x=${a.x.toFixed(3)} y=${a.y.toFixed(3)} z=${a.z.toFixed(3)}`;
}

interface TargetOption {
  value: string;
  label: string;
}

/** The gizmo targets: every extractor, every drone, every extractor's antennas. */
export function gizmoTargetOptions(): TargetOption[] {
  const mines = SurfaceState.facilities.filter((f) => f.facilityType === 'mining_building');
  const options: TargetOption[] = [];
  mines.forEach((_f, i) => options.push({ value: `extractor:${i}`, label: `🏗 Extracteur #${i + 1}` }));
  SurfaceState.drones.forEach((drone, i) => {
    const route = drone.routeId === null || drone.routeId === undefined ? '' : String(drone.routeId);
    options.push({ value: `drone:${i}`, label: `🚁 Drone #${i + 1}${route ? ` (${route.slice(0, 6)})` : ''}` });
  });
  mines.forEach((_f, i) => options.push({ value: `lampes:${i}`, label: `⚡ Antennes #${i + 1}` }));
  return options;
}

function resetSection(): HTMLElement {
  const busy = AdminState.busy;
  const target = el('input', 'adm-input', { id: 'admin-target', type: 'text', autocomplete: 'off', spellcheck: 'false' });
  target.value = AdminState.targetUsername;
  const credits = numberInput('admin-credits', String(AdminState.resetCredits), 1, 0);
  const wipe = el('input', undefined, { id: 'admin-wipe-log', type: 'checkbox' });
  wipe.checked = AdminState.wipeActionLog;
  const children: HTMLElement[] = [
    labelled('Cible (username)', 'admin-target', target),
    labelled('Crédits après reset', 'admin-credits', credits),
    el('label', 'adm-check', { for: 'admin-wipe-log' }, [wipe, el('span', undefined, undefined, ["Supprimer l'historique action_log"])]),
    el('div', 'adm-note ink-dim', undefined, [
      'Reset → supprime inventaire, installations, routes, marché, recherches puis fixe les crédits.',
    ]),
    row(button('admin-reset-preset', `Reset ${presetTargetUser}`, 'adm-btn-red', busy), button('admin-apply-reset', 'Appliquer', 'adm-btn-deep', busy)),
    row(button('admin-starter-1500', 'Début jeu 1600¢', 'adm-btn-yellow', busy), button('admin-clean-logs', 'Reset + wipe logs', 'adm-btn-red', busy)),
  ];
  if (AdminState.lastFeedback !== '') children.push(el('div', 'adm-feedback mono', undefined, [AdminState.lastFeedback]));
  return section('Reset joueur', '#fda4af', ...children);
}

function extractorSection(): HTMLElement {
  const enabled = el('input', undefined, { id: 'admin-extractor-gizmo-enabled', type: 'checkbox' });
  enabled.checked = AdminState.extractorGizmoEnabled;
  const mode = el('select', 'adm-input', { id: 'admin-extractor-gizmo-mode' });
  for (const [value, label] of [
    ['translate', 'Déplacer'],
    ['rotate', 'Rotation'],
    ['scale', 'Taille'],
  ] as const) {
    mode.append(el('option', undefined, { value }, [label]));
  }
  mode.value = AdminState.extractorGizmoMode;
  const target = el('select', 'adm-input', { id: 'admin-gizmo-target' });
  const chosen = `${AdminState.gizmoTargetType}:${AdminState.gizmoTargetIdx}`;
  for (const option of gizmoTargetOptions()) {
    target.append(el('option', undefined, { value: option.value }, [option.label]));
  }
  target.value = chosen;
  const grid = el('div', 'adm-grid');
  for (const f of EXTRACTOR_FIELDS) {
    const value = ExtractorModelTuning[f.field].toFixed(f.digits);
    grid.append(labelled(f.label, f.id, numberInput(f.id, value, f.step, f.min, f.max)));
  }
  grid.append(
    button('admin-extractor-reset-tuning', 'Reset réglages', 'adm-btn-blue'),
    button('admin-extractor-copy-tuning', 'Copier preset', 'adm-btn-blue'),
    button('admin-extractor-apply', 'Appliquer aux bâtiments', 'adm-btn-blue adm-span-2'),
  );
  return section(
    'Modèle extracteur',
    '#93c5fd',
    el('label', 'adm-check', { for: 'admin-extractor-gizmo-enabled' }, [enabled, el('span', undefined, undefined, ['Gizmo 3D'])]),
    mode,
    labelled('Cible', 'admin-gizmo-target', target),
    grid,
    readonlyBox('admin-extractor-preset', extractorTuningText()),
    el('div', 'adm-note ink-dim', undefined, ['Offset antennes (mode cible ⚡)']),
    readonlyBox('admin-antenna-preset', antennaText()),
    button('admin-antenna-reset', 'Reset antennes', 'adm-btn-blue'),
  );
}

function droneSection(): HTMLElement {
  return section(
    'Drone',
    '#c084fc',
    row(button('admin-drone-calibrate', 'Calibration', 'adm-btn-violet'), button('admin-drone-rebuild', 'Rebuild routes', 'adm-btn-violet')),
  );
}

function frontSection(): HTMLElement {
  const fields = FRONT_TYPES.map((type) => labelled(type, `adm-front-${type}`, numberInput(`adm-front-${type}`, String(FacilityFrontAngles[type]), 1, -180, 180)));
  return section('Orientation route (devant)', '#6ee7b7', el('div', 'adm-grid', undefined, fields), button('adm-front-save', 'Appliquer', 'adm-btn-green'));
}

// ---- placement and controls ---------------------------------------------------------------

/** Top of the panel: 8 px under the planet panel when it is shown, else 88 px. */
function panelTop(): number {
  const planetPanel = document.getElementById(PLANET_PANEL_ID);
  if (planetPanel && !planetPanel.classList.contains('hidden') && !planetPanel.hidden) {
    return planetPanel.getBoundingClientRect().bottom + 8;
  }
  return 88;
}

function byId<T extends HTMLElement>(root: HTMLElement, id: string): T | null {
  return root.querySelector<T>(`#${id}`);
}

/** Writes the five extractor fields and the preset box from the live record. */
function rewriteExtractorFields(root: HTMLElement): void {
  for (const f of EXTRACTOR_FIELDS) {
    const input = byId<HTMLInputElement>(root, f.id);
    if (input) input.value = ExtractorModelTuning[f.field].toFixed(f.digits);
  }
  const preset = byId<HTMLTextAreaElement>(root, 'admin-extractor-preset');
  if (preset) preset.value = extractorTuningText();
}

/** Rewrites the extractor fields and the antenna box of the shown panel (the gizmo calls this while dragging). */
export function refreshTuningFields(): void {
  const root = document.getElementById(ADMIN_OVERLAY_ID);
  if (!root) return;
  rewriteExtractorFields(root);
  const antenna = byId<HTMLTextAreaElement>(root, 'admin-antenna-preset');
  if (antenna) antenna.value = antennaText();
}

async function copyTuning(): Promise<void> {
  const text = extractorTuningText();
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    AdminState.lastFeedback = `Preset copie:\n${text}`;
  } catch {
    AdminState.lastFeedback = `Copie auto impossible. Copie manuelle:\n${text}`;
  }
  renderAdminOverlay();
}

function bindControls(root: HTMLElement): void {
  const on = (id: string, type: string, handler: (target: HTMLInputElement) => void): void => {
    const node = byId<HTMLInputElement>(root, id);
    node?.addEventListener(type, () => handler(node));
  };
  on('btn-admin-close', 'click', () => {
    AdminState.menuOpen = false;
    renderAdminOverlay();
  });
  on('admin-target', 'input', (t) => {
    AdminState.targetUsername = t.value.trim();
  });
  on('admin-credits', 'input', (t) => {
    const n = Number(t.value);
    AdminState.resetCredits = t.value.trim() !== '' && Number.isFinite(n) && n >= 0 ? Math.floor(n) : 0;
  });
  on('admin-wipe-log', 'change', (t) => {
    AdminState.wipeActionLog = t.checked;
  });
  on('admin-reset-preset', 'click', () => {
    AdminState.targetUsername = presetTargetUser;
    AdminState.resetCredits = 0;
    AdminState.wipeActionLog = false;
    void runPlayerReset();
  });
  on('admin-apply-reset', 'click', () => void runPlayerReset());
  on('admin-starter-1500', 'click', () => {
    AdminState.resetCredits = 1600;
    AdminState.wipeActionLog = false;
    renderAdminOverlay();
    void runPlayerReset();
  });
  on('admin-clean-logs', 'click', () => {
    AdminState.wipeActionLog = true;
    renderAdminOverlay();
    void runPlayerReset();
  });
  for (const f of EXTRACTOR_FIELDS) {
    on(f.id, 'input', (t) => {
      setExtractorTuning({ ...ExtractorModelTuning, [f.field]: Number(t.value) });
      saveExtractorTuning();
      rewriteExtractorFields(root);
    });
  }
  on('admin-extractor-apply', 'click', () => rebuildActiveSurface());
  on('admin-extractor-gizmo-enabled', 'change', (t) => {
    AdminState.extractorGizmoEnabled = t.checked;
    ensureAdminGizmo();
    attachAdminGizmo();
  });
  on('admin-extractor-gizmo-mode', 'change', (t) => {
    const mode = t.value;
    if (mode !== 'translate' && mode !== 'rotate' && mode !== 'scale') return;
    AdminState.extractorGizmoMode = mode as GizmoMode;
    setGizmoMode(mode as GizmoMode);
    attachAdminGizmo();
  });
  on('admin-gizmo-target', 'change', (t) => {
    const [type, index] = t.value.split(':');
    const kind: GizmoTargetType = type === 'drone' || type === 'lampes' ? type : 'extractor';
    const n = Number.parseInt(index ?? '', 10);
    AdminState.gizmoTargetType = kind;
    AdminState.gizmoTargetIdx = Number.isFinite(n) && n >= 0 ? n : 0;
    AdminState.droneFrozen = kind === 'drone';
    attachAdminGizmo();
    renderAdminOverlay();
  });
  on('admin-extractor-reset-tuning', 'click', () => {
    Object.assign(ExtractorModelTuning, ExtractorModelTuningDefaults);
    saveExtractorTuning();
    rewriteExtractorFields(root);
    rebuildActiveSurface();
  });
  on('admin-extractor-copy-tuning', 'click', () => void copyTuning());
  on('admin-antenna-reset', 'click', () => {
    Object.assign(AntennaOffset, AntennaOffsetDefaults);
    saveAntennaOffset();
    rebuildActivePlanetMarkers();
    renderAdminOverlay();
  });
  on('admin-drone-calibrate', 'click', () => openDroneCalibration());
  on('admin-drone-rebuild', 'click', () => rebuildActivePlanetMarkers());
  on('adm-front-save', 'click', () => {
    for (const type of FRONT_TYPES) {
      const input = byId<HTMLInputElement>(root, `adm-front-${type}`);
      const n = Number(input?.value ?? '');
      FacilityFrontAngles[type] = Number.isFinite(n) ? Math.min(180, Math.max(-180, n)) : 0;
    }
    saveFacilityFrontAngles();
    rebuildActivePlanetMarkers();
  });
}

/** Redraws the admin panel from AdminState (or hides it when closed or not an admin session). */
export function renderAdminOverlay(): void {
  const root = document.getElementById(ADMIN_OVERLAY_ID);
  if (!root || !SessionState.isAdminSession) return;
  if (!AdminState.menuOpen) {
    root.hidden = true;
    root.replaceChildren();
    return;
  }
  const close = el('button', 'adm-close', { id: 'btn-admin-close', type: 'button', 'aria-label': 'Fermer' }, ['✕']);
  const panel = el('div', 'panel clip-cut adm-panel', undefined, [
    el('div', 'adm-header', undefined, [el('div', 'adm-title', undefined, ['⚙ Admin']), close]),
    resetSection(),
    extractorSection(),
    droneSection(),
    frontSection(),
  ]);
  root.hidden = false;
  root.replaceChildren(panel);
  const top = panelTop();
  panel.style.top = `${top}px`;
  panel.style.maxHeight = `${Math.max(0, window.innerHeight - top - 16)}px`;
  bindControls(root);
  ensureAdminGizmo();
  attachAdminGizmo();
}

/**
 * The surface's first click rule: a click on a mining building while the administrator's gizmo is
 * on makes it the gizmo's target. True when the click was taken.
 */
export function adminGizmoClick(facilityId: Id): boolean {
  if (!selectGizmoFacility(facilityId)) return false;
  renderAdminOverlay();
  return true;
}

// The gizmo rewrites the fields it changes while a drag runs.
setGizmoListeners({ tuningChanged: refreshTuningFields });

setResetRedraw(renderAdminOverlay);

registerDebug('admin', { DroneCalibrationOverlay, ExtractorModelTuning, runPlayerReset });
