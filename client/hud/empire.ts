// Empire panel. Interim seam until the empire panel issue lands: the floating panel opens and
// closes, and these fill it on opening and end its subscriptions on closing.

/** Fills the empire panel and starts its live subscriptions. */
export function loadEmpirePanel(): void {}

/** Ends the empire panel's subscriptions. */
export function detachEmpirePanel(): void {}
