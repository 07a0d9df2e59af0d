// The research catalogue, shipped with the client; the local game service imports it too, so
// it stays plain data.
export interface ResearchTech {
  id: string;
  name: string;
  description: string;
  icon: string;
  cost: number;
  requires: string[];
  unlocks: string[];
}

export const ResearchCatalogue: readonly ResearchTech[] = [
  { id: 'basic_transport', name: 'Transport Réseau', description: 'Construire des routes de transport entre bâtiments.', icon: '🔗', cost: 250, requires: [], unlocks: ['route'] },
  { id: 'metallurgy', name: 'Métallurgie', description: 'Fondre le minerai en métal raffiné dans des forges.', icon: '⚙️', cost: 500, requires: ['basic_transport'], unlocks: ['smelter'] },
  { id: 'logistics', name: 'Hub Logistique', description: 'Construire des dépôts qui amplifient la production connectée.', icon: '🏭', cost: 400, requires: ['basic_transport'], unlocks: ['depot'] },
  { id: 'advanced_mining', name: 'Extraction Avancée', description: 'Extracteurs niveau 2 : +50 % de production de minerai.', icon: '⛏', cost: 700, requires: ['metallurgy'], unlocks: ['extractor_upgrade'] },
];
