// What a company can build on a planet's surface and what it costs. The palette shows these
// figures and the game service charges them.

/** Facility types that stand on a surface. */
export const FacilityTypes = ['mining_building', 'warehouse'] as const;
export type FacilityType = (typeof FacilityTypes)[number];

/** Price in credits of each palette tool; the warehouse is placed for free with the first building. */
export const FacilityCosts: Readonly<Record<string, number>> = {
  mining_building: 300,
  warehouse: 0,
  route: 0,
};

export function isFacilityType(value: unknown): value is FacilityType {
  return typeof value === 'string' && (FacilityTypes as readonly string[]).includes(value);
}

/** The cost of a tool, 0 for one the table does not price. */
export function facilityCost(type: string): number {
  return Object.prototype.hasOwnProperty.call(FacilityCosts, type) ? FacilityCosts[type] : 0;
}
