// The up and down buttons of a number field.

type Bound = string | number | undefined;

function bound(value: Bound): number | undefined {
  if (value === undefined || value === "") return undefined;
  const number = Number(value);
  return Number.isNaN(number) ? undefined : number;
}

// The field's next text after one step, or null when the result would leave min..max. The current
// text counts as 0 when it is empty or not a number; a step that is absent or not a number is 1. The
// sum is not rounded: it is written as the number type writes it.
export function stepValue(current: string, direction: 1 | -1, step: Bound, min: Bound, max: Bound): string | null {
  const value = current.trim() === "" || Number.isNaN(Number(current)) ? 0 : Number(current);
  const size = bound(step) ?? 1;
  const result = value + direction * size;
  const lowest = bound(min);
  const highest = bound(max);
  if (lowest !== undefined && result < lowest) return null;
  if (highest !== undefined && result > highest) return null;
  return String(result);
}
