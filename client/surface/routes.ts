// Transport routes and drones. Interim seam until the routes issue lands.

/** Moves every drone along its route; called every frame with the loop's elapsed seconds. */
export function updateDrones(_elapsed: number): void {}
