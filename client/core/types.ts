// Records of the game service, with the fields the client reads. Ids are opaque and compared
// with strict equality; angles are radians.

export type Id = string | number;

export interface ResourceAmount {
  resourceType: string;
  amount: number;
}

export interface Company {
  name: string;
  credits: number;
}

export interface EconomyState {
  needsSetup: boolean;
  company?: Company;
  inventory?: ResourceAmount[];
}

export type Biome = 'terran' | 'desert' | 'ice' | 'volcanic' | 'ocean' | 'gas' | 'barren';
export type PlanetSize = 'tiny' | 'small' | 'medium' | 'large' | 'giant';

export interface PlanetResource {
  resourceType: string;
  richness: number;
}

export interface Planet {
  id: Id;
  name: string;
  angle: number;
  biome: Biome | string;
  size: PlanetSize | string;
  resources: PlanetResource[];
}

export interface Ring {
  radius: number;
  planets: Planet[];
}

export interface StarSystem {
  id: Id;
  seed: number;
  starColor: number | string;
  rings: Ring[];
}

export interface GalacticMarket {
  id: Id;
  orbitAngle: number;
  basePrices: Record<string, number>;
}

export interface Facility {
  id: Id;
  facilityType: string;
  phi: number;
  theta: number;
  level?: number;
}

export interface Route {
  id: Id;
  fromFacilityId: Id;
  toFacilityId: Id;
}

/** A transport route of the company as the list of all its routes gives it. */
export interface CompanyRoute extends Route {
  planetId: Id;
  fromFacilityType: string;
  toFacilityType: string;
}

export interface PlanetStats {
  credits?: number;
  perTick?: Record<string, number>;
  facilities?: { facilityId: Id; active: boolean }[];
}

export interface ResearchState {
  unlockedTechs: string[];
}

export type ModuleType = 'extractor' | 'foundry' | 'constructor' | 'landing_pad' | 'conveyor';

export interface InteriorModule {
  id?: Id;
  moduleType: ModuleType | string;
  x: number;
  z: number;
  level: number;
  direction?: string | null;
}

export interface ShipRoute {
  id: Id;
  fromWarehouseId: Id;
  percentToSend: number;
  /** The planet of the source warehouse. */
  planetId?: Id;
  /** Units of each resource the route sold at the service's last tick. */
  soldLastTick?: Record<string, number>;
}

export type WarehouseInventory = ResourceAmount[];

export interface PlayerResetReport {
  result: {
    username: string;
    creditsAfterReset?: number;
    wipedActionLog: boolean;
    deleted: Record<
      | 'inventories'
      | 'facilities'
      | 'planetFacilities'
      | 'transportRoutes'
      | 'marketOrders'
      | 'marketTrades'
      | 'contracts'
      | 'researchUnlocks'
      | 'actionLog',
      number
    >;
  };
}

export interface Invitation {
  token: string;
}

export interface SignInAnswer {
  accessToken: string;
}
