// The update area's view of the reason texts; they live in the kit, where the about dialog of the
// setup area reads them too.
export { updateReasonText } from '../kit/updateReason';
