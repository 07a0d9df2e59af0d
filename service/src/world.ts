// The one shared star system, generated from the world seed the first time the service starts
// and stored; later starts read the stored record, whatever seed they are given.
import type { Db } from './db';
import { createSeededRandom } from '@vexmoor/rules/seeded';

export const systemId = 1;

export interface PlanetResource {
  resourceType: string;
  richness: number;
}

export interface PlanetRecord {
  id: string;
  name: string;
  angle: number;
  biome: string;
  size: string;
  resources: PlanetResource[];
}

export interface RingRecord {
  radius: number;
  planets: PlanetRecord[];
}

export interface MarketRecord {
  id: string;
  orbitAngle: number;
  basePrices: Record<string, number>;
}

export interface StarSystemRecord {
  id: number;
  name: string;
  seed: number;
  starColor: string;
  rings: RingRecord[];
  market: MarketRecord;
}

export const biomes = ['terran', 'desert', 'ice', 'volcanic', 'ocean', 'gas', 'barren'] as const;
export const sizes = ['tiny', 'small', 'medium', 'large', 'giant'] as const;
const otherResources = ['water', 'energy', 'fuel', 'grain'] as const;
const starColors = ['#ffd27a', '#ffb65c', '#fff1c9', '#cfe0ff', '#ff9a6b', '#ffe6a8'] as const;

/** Credits a unit at the system market. */
export const basePrices: Readonly<Record<string, number>> = { metal_ore: 3, metal_ingot: 8, metal_plate: 15 };

function pick<T>(rng: () => number, list: readonly T[]): T {
  return list[Math.floor(rng() * list.length)];
}

function shuffle<T>(rng: () => number, list: T[]): T[] {
  for (let i = list.length - 1; i > 0; i--) {
    const j = Math.floor(rng() * (i + 1));
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list;
}

const syllables = ['ka', 've', 'xo', 'mor', 'tal', 'ri', 'zen', 'qua', 'lo', 'thi', 'dra', 'nu', 'sel', 'vor', 'ixa', 'pel', 'gri', 'on', 'sha', 'tur'];

function planetName(rng: () => number, taken: Set<string>): string {
  for (;;) {
    const parts = 2 + Math.floor(rng() * 2);
    let name = '';
    for (let i = 0; i < parts; i++) name += pick(rng, syllables);
    name = name[0].toUpperCase() + name.slice(1);
    if (rng() < 0.35) name += ` ${['I', 'II', 'III', 'IV', 'Prime', 'Major'][Math.floor(rng() * 6)]}`;
    if (!taken.has(name)) {
      taken.add(name);
      return name;
    }
  }
}

const round3 = (v: number): number => Math.round(v * 1000) / 1000;

/** Builds the star system of a seed: 5 to 7 rings from about 110 to 420 map units, 1 to 3 planets a ring. */
export function generateStarSystem(seed: number): StarSystemRecord {
  const rng = createSeededRandom(seed);
  const ringCount = 5 + Math.floor(rng() * 3);
  const counts: number[] = [];
  for (let i = 0; i < ringCount; i++) counts.push(1 + Math.floor(rng() * 3));
  // Every biome must appear at least once, so the system needs at least as many planets as biomes.
  let total = counts.reduce((a, b) => a + b, 0);
  for (let i = 0; total < biomes.length; i = (i + 1) % ringCount) {
    if (counts[i] < 3) {
      counts[i] += 1;
      total += 1;
    }
  }
  const biomeList = shuffle(rng, [...biomes]);
  while (biomeList.length < total) biomeList.push(pick(rng, biomes));
  shuffle(rng, biomeList);
  const sizeList = shuffle(rng, [...sizes]);
  while (sizeList.length < total) sizeList.push(pick(rng, sizes));
  shuffle(rng, sizeList);

  const names = new Set<string>();
  const rings: RingRecord[] = [];
  let k = 0;
  const span = 420 - 110;
  for (let r = 0; r < ringCount; r++) {
    const step = span / (ringCount - 1);
    const jitter = r === 0 || r === ringCount - 1 ? 0 : (rng() - 0.5) * step * 0.3;
    const radius = round3(110 + r * step + jitter);
    const planets: PlanetRecord[] = [];
    const start = rng() * Math.PI * 2;
    for (let p = 0; p < counts[r]; p++) {
      const angle = round3((start + (p * Math.PI * 2) / counts[r] + (rng() - 0.5) * 0.4) % (Math.PI * 2));
      const resources: PlanetResource[] = [];
      // Most planets carry metal ore; the first planet always does, so a new player can start.
      if (k === 0 || rng() < 0.8) resources.push({ resourceType: 'metal_ore', richness: round3(0.35 + rng() * 0.65) });
      const extra = Math.floor(rng() * 3);
      const others = shuffle(rng, [...otherResources]);
      for (let e = 0; e < extra; e++) resources.push({ resourceType: others[e], richness: round3(0.1 + rng() * 0.9) });
      planets.push({
        id: `p-${r + 1}-${p + 1}`,
        name: planetName(rng, names),
        angle,
        biome: biomeList[k],
        size: sizeList[k],
        resources,
      });
      k += 1;
    }
    rings.push({ radius, planets });
  }
  return {
    id: systemId,
    name: planetName(rng, names),
    seed: seed >>> 0,
    starColor: pick(rng, starColors),
    rings,
    market: { id: `market-${systemId}`, orbitAngle: round3(rng() * Math.PI * 2), basePrices: { ...basePrices } },
  };
}

export interface World {
  system: StarSystemRecord;
  planets: Map<string, PlanetRecord>;
}

/** Reads the stored system, generating and storing it from `seed` on the first start. */
export function loadWorld(db: Db, seed: number): World {
  let row = db.prepare('SELECT record FROM star_systems WHERE id = ?').get(systemId) as { record: string } | undefined;
  if (!row) {
    const system = generateStarSystem(seed);
    db.prepare('INSERT INTO star_systems (id, seed, record) VALUES (?, ?, ?)').run(systemId, system.seed, JSON.stringify(system));
    row = { record: JSON.stringify(system) };
  }
  const system = JSON.parse(row.record) as StarSystemRecord;
  const planets = new Map<string, PlanetRecord>();
  for (const ring of system.rings) for (const p of ring.planets) planets.set(p.id, p);
  return { system, planets };
}
