/** A text with {name} placeholders, or the forms of a plural text chosen by {count}. */
export type MessageValue = string | { one: string; other: string; zero?: string };
export type MessageTable = Readonly<Record<string, MessageValue>>;
