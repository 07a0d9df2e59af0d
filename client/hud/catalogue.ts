// What a player can build as the palette shows it, the top bar's resource cells and the
// warehouse resource styles. The costs come from the game rules the service charges.
import { tr } from '../core/locale';
import { FacilityCosts } from '@vexmoor/rules/facilities';

export interface FacilityEntry {
  icon: string;
  label: string;
  cost: number;
  prod: string;
  color: string;
}

export const FacilityCatalogue: Readonly<Record<string, FacilityEntry>> = {
  mining_building: {
    icon: 'mine',
    get label() { return tr('facility.mining_building'); },
    cost: FacilityCosts.mining_building,
    get prod() { return tr('facility.mining_building.prod'); },
    color: '#22d3ee',
  },
  warehouse: {
    icon: 'market',
    get label() { return tr('facility.warehouse'); },
    cost: FacilityCosts.warehouse,
    get prod() { return tr('facility.warehouse.prod'); },
    color: '#a78bfa',
  },
  route: {
    icon: 'fleet',
    get label() { return tr('facility.route'); },
    cost: FacilityCosts.route,
    get prod() { return tr('facility.route.prod'); },
    color: '#6cf08a',
  },
};

export const HudResources: readonly { key: string; icon: string; color: string }[] = [
  { key: 'credits', icon: 'credit', color: '#ffb84d' },
];

export const WarehouseResourceStyles: Readonly<Record<string, { label: string; color: string }>> = {
  metal_ore: { get label() { return tr('resource.short.metal_ore'); }, color: '#94a3b8' },
  metal_ingot: { get label() { return tr('resource.short.metal_ingot'); }, color: '#f59e0b' },
  metal_plate: { get label() { return tr('resource.short.metal_plate'); }, color: '#22d3ee' },
};
