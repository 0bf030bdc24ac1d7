import { differenceInMonths } from "date-fns";

const MINUTES_IN_DAY = 1440;
const MINUTES_IN_MONTH = 43200;

/** The instant's local offset from UTC in seconds, positive east of Greenwich. */
function localOffsetSeconds(date: Date): number {
  return -date.getTimezoneOffset() * 60;
}

function years(count: number): string {
  return count === 1 ? "1 year" : `${count} years`;
}

/**
 * The distance between two instants in English words, without direction
 * ("3 days" whether the instant lies ahead or behind), measured in local clock
 * time: "less than a minute", "1 minute", "about 1 hour", "about 2 months",
 * "over 1 year", … An instant that is no valid date gives none.
 */
export function distanceInWords(instant: string | number | Date, now: Date = new Date()): string | null {
  const date = instant instanceof Date ? instant : new Date(instant);
  if (Number.isNaN(date.getTime()) || Number.isNaN(now.getTime())) return null;
  const [earlier, later] = date.getTime() <= now.getTime() ? [date, now] : [now, date];

  const seconds =
    Math.trunc((later.getTime() - earlier.getTime()) / 1000) + localOffsetSeconds(later) - localOffsetSeconds(earlier);
  // Within an hour after the clocks went back, local clock time can run backwards
  // between the two instants; the distance has no direction, so its size counts.
  const minutes = Math.abs(Math.round(seconds / 60));

  if (minutes < 2) return minutes === 0 ? "less than a minute" : "1 minute";
  if (minutes < 45) return `${minutes} minutes`;
  if (minutes < 90) return "about 1 hour";
  if (minutes < MINUTES_IN_DAY) return `about ${Math.round(minutes / 60)} hours`;
  if (minutes < 2520) return "1 day";
  if (minutes < MINUTES_IN_MONTH) return `${Math.round(minutes / MINUTES_IN_DAY)} days`;
  if (minutes < 2 * MINUTES_IN_MONTH) {
    return Math.round(minutes / MINUTES_IN_MONTH) === 1 ? "about 1 month" : "about 2 months";
  }
  const months = differenceInMonths(later, earlier);
  if (months < 12) return `${Math.round(minutes / MINUTES_IN_MONTH)} months`;
  const wholeYears = Math.trunc(months / 12);
  const remainingMonths = months % 12;
  if (remainingMonths < 3) return `about ${years(wholeYears)}`;
  if (remainingMonths < 9) return `over ${years(wholeYears)}`;
  return `almost ${years(wholeYears + 1)}`;
}
