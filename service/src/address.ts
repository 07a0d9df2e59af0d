// The client address that the per-address limits count. Behind a TLS proxy every connection comes
// from the proxy, so the address is taken from X-Forwarded-For, but only when the operator named
// that proxy: otherwise anyone could send the header and pick the address they are counted under.

/** "::ffff:10.0.0.1" and "10.0.0.1" are one address. */
export function normaliseAddress(address: string): string {
  const a = address.trim().toLowerCase();
  return a.startsWith('::ffff:') && a.includes('.') ? a.slice(7) : a;
}

/** Whether a hop is one of the named proxies. */
export type ProxyTrust = (address: string) => boolean;

export function proxyTrust(trusted: readonly string[]): ProxyTrust {
  const set = new Set(trusted.map(normaliseAddress));
  return (address) => set.has(normaliseAddress(address));
}

/**
 * The client's address: the connection's own address unless it is a trusted proxy, then the
 * forwarded hops from the nearest one back, as long as each is a trusted proxy too.
 */
export function clientAddress(remote: string | undefined, forwardedFor: string | string[] | undefined, trust: ProxyTrust): string {
  let address = normaliseAddress(remote ?? '');
  if (!trust(address) || forwardedFor === undefined) return address;
  const hops = (Array.isArray(forwardedFor) ? forwardedFor.join(',') : forwardedFor)
    .split(',')
    .map((h) => h.trim())
    .filter((h) => h !== '');
  for (let i = hops.length - 1; i >= 0 && trust(address); i--) address = normaliseAddress(hops[i]);
  return address;
}
