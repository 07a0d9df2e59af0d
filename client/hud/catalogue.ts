// What a player can build as the palette shows it, the top bar's resource cells and the
// warehouse resource styles. The costs come from the game rules the service charges.
import { FacilityCosts } from '@vexmoor/rules/facilities';

export interface FacilityEntry {
  icon: string;
  label: string;
  cost: number;
  prod: string;
  color: string;
}

export const FacilityCatalogue: Readonly<Record<string, FacilityEntry>> = {
  mining_building: { icon: 'mine', label: 'Bâtiment minier', cost: FacilityCosts.mining_building, prod: 'Chaîne métal intérieure', color: '#22d3ee' },
  warehouse: { icon: 'market', label: 'Entrepôt', cost: FacilityCosts.warehouse, prod: 'Auto-placé', color: '#a78bfa' },
  route: { icon: 'fleet', label: 'Route de transport', cost: FacilityCosts.route, prod: 'Relie 2 installations', color: '#6cf08a' },
};

export const HudResources: readonly { key: string; icon: string; color: string }[] = [
  { key: 'credits', icon: 'credit', color: '#ffb84d' },
];

export const WarehouseResourceStyles: Readonly<Record<string, { label: string; color: string }>> = {
  metal_ore: { label: 'Minerai', color: '#94a3b8' },
  metal_ingot: { label: 'Lingot', color: '#f59e0b' },
  metal_plate: { label: 'Plaque', color: '#22d3ee' },
};
