// The shape of each screen area's texts: per key, the French text and the English one.
export type Texts = Record<string, { fr: string; en: string }>;
