// What each interior module looks like and how the panel names it. Pure data: the chain rules
// themselves (required types, conveyor encoding, production) live in @vexmoor/rules/chain.
import { tr } from '../core/locale';

export type ModuleShape =
  | { kind: 'cylinder'; radiusTop: number; radiusBottom: number; height: number; sides: number }
  | { kind: 'box'; width: number; height: number; depth: number };

export interface ModuleLook {
  label: string;
  /** 24-bit sRGB. */
  color: number;
  shape: ModuleShape;
  /** Height of the shape's centre above the floor. */
  centerY: number;
  height: number;
}

export const moduleCatalogue: Readonly<Record<string, ModuleLook>> = {
  extractor: {
    get label() { return tr('module.extractor'); },
    color: 0xf59e0b,
    shape: { kind: 'cylinder' as const, radiusTop: 0.18, radiusBottom: 0.24, height: 0.7, sides: 8 },
    centerY: 0.36,
    height: 0.7,
  },
  foundry: {
    get label() { return tr('module.foundry'); },
    color: 0xef4444,
    shape: { kind: 'box' as const, width: 0.72, height: 0.56, depth: 0.72 },
    centerY: 0.29,
    height: 0.56,
  },
  constructor: {
    get label() { return tr('module.constructor'); },
    color: 0x8b5cf6,
    shape: { kind: 'box' as const, width: 0.82, height: 0.38, depth: 0.62 },
    centerY: 0.2,
    height: 0.38,
  },
  landing_pad: {
    get label() { return tr('module.landing_pad'); },
    color: 0x22d3ee,
    shape: { kind: 'cylinder' as const, radiusTop: 0.42, radiusBottom: 0.42, height: 0.08, sides: 16 },
    centerY: 0.05,
    height: 0.08,
  },
};

const conveyorLabel = (): string => tr('module.conveyor');
export const CONVEYOR_COLOR = 0x64748b;

/** The look of a module type; a type the catalogue does not know is drawn as a drill. */
export function moduleLook(type: string): ModuleLook {
  return Object.prototype.hasOwnProperty.call(moduleCatalogue, type) ? moduleCatalogue[type] : moduleCatalogue.extractor;
}

export function isCatalogueModule(type: string): boolean {
  return Object.prototype.hasOwnProperty.call(moduleCatalogue, type);
}

/** The label of a type as the panel writes it (the type itself when unknown). */
export function moduleLabel(type: string): string {
  if (type === 'conveyor') return conveyorLabel();
  return isCatalogueModule(type) ? moduleCatalogue[type].label : type;
}

export interface InteriorTool {
  type: string;
  label: string;
  color: string;
}

/** The panel's tool buttons, in order; the delete button follows them. */
export const InteriorTools: readonly InteriorTool[] = [
  { type: 'extractor', get label() { return tr('module.extractor'); }, color: '#f59e0b' },
  { type: 'foundry', get label() { return tr('module.foundry'); }, color: '#ef4444' },
  { type: 'constructor', get label() { return tr('module.constructor'); }, color: '#8b5cf6' },
  { type: 'landing_pad', get label() { return tr('module.landing_pad'); }, color: '#22d3ee' },
  { type: 'conveyor', get label() { return tr('module.conveyor'); }, color: '#64748b' },
];

export const DELETE_TOOL = 'delete';

/** Status light colours. */
export const STATUS_COMPLETE = 0x22c55e;
export const STATUS_UNWIRED_TYPE = 0xf97316;
export const STATUS_WIRED = 0xfbbf24;
export const STATUS_LOOSE = 0xef4444;
/** The ghost on a cell that already holds a module. */
export const GHOST_BLOCKED = 0xff3333;
