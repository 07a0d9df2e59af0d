// The research catalogue: what each technology costs, needs and unlocks. The client draws the
// tree from it and the game service charges and checks from it.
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

/** A palette tool that a technology unlocks. */
export interface ResearchUnlock {
  tech: string;
  tool: string;
}

/** Which palette tools research unlocks. A tool that no row lists is never locked by research. */
export const ResearchUnlocks: readonly ResearchUnlock[] = [{ tech: 'basic_transport', tool: 'route' }];

/** The palette tools that these technologies unlock. */
export function unlockedTools(unlockedTechs: readonly string[]): Set<string> {
  const tools = new Set<string>();
  for (const row of ResearchUnlocks) if (unlockedTechs.includes(row.tech)) tools.add(row.tool);
  return tools;
}

/** True when research locks this tool for a player holding these technologies. */
export function isToolLocked(tool: string, unlockedTechs: readonly string[]): boolean {
  const rows = ResearchUnlocks.filter((row) => row.tool === tool);
  return rows.length > 0 && !rows.some((row) => unlockedTechs.includes(row.tech));
}
