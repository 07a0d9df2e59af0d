// What a player can build, the top bar's resource cells and the warehouse resource styles. Plain
// data: the local game service imports the facility costs from here.
export interface FacilityEntry {
  icon: string;
  label: string;
  cost: number;
  prod: string;
  color: string;
}

export const FacilityCatalogue: Readonly<Record<string, FacilityEntry>> = {
  mining_building: { icon: 'mine', label: 'Bâtiment minier', cost: 300, prod: 'Chaîne métal intérieure', color: '#22d3ee' },
  warehouse: { icon: 'market', label: 'Entrepôt', cost: 0, prod: 'Auto-placé', color: '#a78bfa' },
  route: { icon: 'fleet', label: 'Route de transport', cost: 0, prod: 'Relie 2 installations', color: '#6cf08a' },
};

export const HudResources: readonly { key: string; icon: string; color: string }[] = [
  { key: 'credits', icon: 'credit', color: '#ffb84d' },
];

export const WarehouseResourceStyles: Readonly<Record<string, { label: string; color: string }>> = {
  metal_ore: { label: 'Minerai', color: '#94a3b8' },
  metal_ingot: { label: 'Lingot', color: '#f59e0b' },
  metal_plate: { label: 'Plaque', color: '#22d3ee' },
};
